// Frame geometry. Rectangles are built from their edges, right and bottom
// edges exclusive, so a zero-sized box yields empty rectangles that no point
// can hit.
#include "skin/frame_geometry.h"

namespace skin {
namespace {

int orStandard(int size, int standard) {
    return size > 0 ? size : standard;
}

QRect fromEdges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// What a rounded corner removes: the part of the square outside the ellipse.
QRegion cornerCut(const QRect& square, const QRect& ellipseBounds) {
    return QRegion(square).subtracted(QRegion(ellipseBounds, QRegion::Ellipse));
}

}  // namespace

QMargins clientMargins(const FrameInsets& insets) {
    return QMargins(orStandard(insets.frameLeftWidth, standardBorder),
                    orStandard(insets.captionCenterHeight, standardCaption),
                    orStandard(insets.frameRightWidth, standardBorder),
                    orStandard(insets.frameBottomHeight, standardBorder));
}

QRegion windowShape(QSize window, bool maximized) {
    const int offset = maximized ? 4 : 0;
    const int right = maximized ? window.width() - 3 : window.width() + 1;
    const int bottom = maximized ? window.height() - 3 : window.height() + 1;
    QRegion shape(fromEdges(offset, offset, right, bottom));
    shape -= cornerCut(fromEdges(offset, offset, 7, 7), fromEdges(offset, offset, 14, 14));
    shape -=
        cornerCut(fromEdges(right - 7, offset, right, 7), fromEdges(right - 14, offset, right, 14));
    return shape;
}

CaptionBoxRects captionBoxHitRects(const QRect& window, int boxWidth, int boxHeight) {
    const int right = window.left() + window.width();
    const int top = window.top() + 4;
    const int bottom = top + boxHeight;
    const int s = boxWidth;
    return CaptionBoxRects{
        fromEdges(right - 10 - s, top, right - 10, bottom),
        fromEdges(right - 10 - 2 * s, top, right - 10 - s, bottom),
        fromEdges(right - 10 - 3 * s, top, right - 10 - 2 * s, bottom),
    };
}

}  // namespace skin
