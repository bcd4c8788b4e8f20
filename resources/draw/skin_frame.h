// The window skin's bitmaps: caption and border pieces, the caption boxes in
// their normal, mouse-over and pressed looks, and three small pictures the
// skin folder carries without any window drawing them.
#pragma once

#include <QList>

#include "drawn_files.h"

namespace skin_geometry {
constexpr int kCaptionHeight = 32;  // caption_left, caption_center and caption_right
constexpr int kCornerWidth = 8;     // caption_left and caption_right
constexpr int kBorder = 4;          // frame_left/right width, frame_bottom height
constexpr int kBoxSize = 28;        // every box_* bitmap is kBoxSize square
}  // namespace skin_geometry

// The 23 bitmaps of the skin folder, named as the skin store loads them; at
// scale 2 the same pieces at twice the pixels, under their @2x names. The
// sizes above are in pixels of scale 1.
QList<DrawnBitmap> drawSkinBitmaps(int scale);
