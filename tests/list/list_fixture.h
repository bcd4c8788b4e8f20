// A progress list set up the way the main window sets it up (three columns of
// 18, 27 and 53 per cent, the row font, the cell font, grid and border
// colours, header settings and three rows), shown offscreen, with helpers to
// read its pixels and to record what it paints.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <memory>
#include <vector>

#include "list/image_list.h"
#include "list/list_ctrl.h"
#include "skin/color_ref.h"

namespace list_test {

inline constexpr int outerWidth = 255;  // columns of 45, 68 and 135 pixels
inline constexpr int outerHeight = 80;
inline constexpr ColorRef borderColor = 0xCCCCCC;
inline constexpr ColorRef gridColor = 0xF0F0F0;
inline constexpr ColorRef lightGreen = 0x94FA94;
inline constexpr ColorRef red = 0x0000FF;

// Image 0: opaque blue with a magenta top-left pixel and a transparent
// column at x = 8; image 1: opaque yellow.
inline constexpr ColorRef imageColor = 0xFF0000;
inline constexpr ColorRef imageCornerColor = 0xFF00FF;
inline constexpr ColorRef foundImageColor = 0x00FFFF;
inline constexpr int transparentImageColumn = 8;

ImageList MakeImages();

// Text without anti-aliasing, so text pixels carry exactly the text colour.
QFont CrispFont();

ColorRef PixelAt(const QImage& image, int x, int y);

// Pixels of `color` inside `rect` of the image.
int CountColor(const QImage& image, const QRect& rect, ColorRef color);

// Records the region of every paint event the watched widget receives.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget);
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class ListTest : public testing::Test {
protected:
    void SetUp() override;

    // The list painted into an image; image coordinates are widget coordinates.
    QImage Render() { return list.grab().toImage(); }
    // A cell's rectangle in widget coordinates (client coordinates plus the edge).
    QRect WidgetCellRect(int row, int column) const {
        return list.CellRect(row, column).translated(1, 1);
    }
    void GiveFocus();

    ImageList images = MakeImages();
    CXListCtrl list;
};

}  // namespace list_test
