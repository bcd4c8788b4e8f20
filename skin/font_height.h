// Font sizing for the skin's fonts: a point size becomes a pixel
// height at the screen's resolution, and that height is either the character
// height (negative) or the whole cell height (positive) of the font.
#pragma once

#include <QFont>

namespace skin {

// points x dpi / 72, rounded to the nearest whole number, halves away from zero.
int pointsToPixels(int points, int dpi);

// The font sized by a signed height: negative asks for a character height of
// that many pixels (the em, without internal leading), positive for a cell
// (ascent plus descent) of at most that many pixels, zero keeps the default size.
QFont fontWithHeight(QFont font, int height);

}  // namespace skin
