// The road-radar device, drawn twice: as the large illustration in the main
// window (bitmap 129, which opens the maker's site when clicked) and reduced
// to an application icon (icon 128, also the skin's caption icon).
#pragma once

#include <QImage>
#include <QPainter>

#include "fonts.h"

// Bitmap 129: 160 x 134, the device on white, at scale times that in pixels.
QImage drawDevicePicture(const PictureFonts& fonts, int scale);

// The application icon at one size (scale times size pixels): a blue tile
// with the device and a green download arrow. With greyed set, the same in
// muted greys (inactive window).
QImage drawAppIcon(int size, bool greyed, int scale);
