// The geometry of the skinned window frame: how far the client area sits
// inside the window, the window's shape, and where the caption boxes react.
#pragma once

#include <QMargins>
#include <QRect>
#include <QRegion>
#include <QSize>

namespace skin {

// The sizes of the frame pieces that decide the client area.
struct FrameInsets {
    int frameLeftWidth = 0;
    int captionCenterHeight = 0;
    int frameRightWidth = 0;
    int frameBottomHeight = 0;
};

// A side whose piece is missing (size 0) keeps a standard size instead:
// a fixed dialog frame is 3 pixels wide, and the caption 26 high (its 23
// pixels plus the frame above it).
inline constexpr int standardBorder = 3;
inline constexpr int standardCaption = 26;

QMargins clientMargins(const FrameInsets& insets);

// The window's shape for a window of the given size: the rectangle with both
// top corners cut along a quarter ellipse; maximised, 4 pixels at the left and
// top and 3 at the right and bottom fall outside it.
QRegion windowShape(QSize window, bool maximized);

// Where the three caption boxes take the mouse, in the coordinates of
// window. They start 4 pixels below the window's top whatever the state.
struct CaptionBoxRects {
    QRect exit;
    QRect maximize;
    QRect minimize;
};

CaptionBoxRects captionBoxHitRects(const QRect& window, int boxWidth, int boxHeight);

}  // namespace skin
