// The main window's word pictures: row titles (135), the Update button
// enabled and disabled (136, 137), the Exit button (138), the column-title
// strip (139) and the model caption (140), in the words of one language.
// Bitmap 129, the device, holds no words and is in device_art.h.
#pragma once

#include <QList>

#include "drawn_files.h"
#include "fonts.h"
#include "picture_words.h"

// Bitmaps 135 to 140 under their file names, at scale times their size in
// pixels (1, or 2 for screens of twice the density), each the same size in
// every language.
QList<DrawnBitmap> drawWordPictures(const PictureFonts& fonts, const PictureWords& words,
                                    int scale);
