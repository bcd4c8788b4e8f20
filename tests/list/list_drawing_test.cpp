// The list's drawing outside the progress frame: grid lines, the centred
// icon that hides column 0's text, the selection colours and the border.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>

#include "list_fixture.h"

namespace list_test {
namespace {

TEST_F(ListTest, GridLineTakesEachRowsLastPixelRow) {
    const QImage image = Render();
    const int lastColumnRight = WidgetCellRect(0, 2).right() + 1;
    for (int row = 0; row < 3; ++row) {
        const int gridY = 1 + (row + 1) * list.RowHeight() - 1;
        for (int x = 1; x <= lastColumnRight; ++x) {
            EXPECT_EQ(PixelAt(image, x, gridY), gridColor) << "row " << row << ", x " << x;
        }
        // The row above the line is the cell's own (white) fill.
        EXPECT_EQ(PixelAt(image, WidgetCellRect(row, 1).x() + 1, gridY - 1), 0xFFFFFFu);
    }
    // Rows are equal and begin at the client area's top: no band for the header.
    EXPECT_EQ(WidgetCellRect(0, 1).y(), 1);
    EXPECT_EQ(WidgetCellRect(2, 1).y() - WidgetCellRect(1, 1).y(), list.RowHeight());
}

TEST_F(ListTest, RowHeightComesFromThirteenPointSystemFont) {
    EXPECT_EQ(list.font().family(), QStringLiteral("System"));
    EXPECT_EQ(list.font().pixelSize(), qRound(13.0 * list.logicalDpiY() / 72.0));
    EXPECT_EQ(list.RowHeight(), QFontMetrics(list.font()).height() + 1);
    EXPECT_GE(list.RowHeight(), ImageList::imageSize + 1);
}

void ExpectCentredIcons(const QImage& image, const std::function<QRect(int)>& cellOfRow) {
    for (int row = 0; row < 3; ++row) {
        const QRect cell = cellOfRow(row);
        const int L = cell.x(), T = cell.y(), R = L + cell.width(), B = T + cell.height();
        const int x = L + ((R - L) / 2 - 16 / 2);
        const int y = (T + B) / 2 - 16 / 2;
        EXPECT_EQ(PixelAt(image, x, y), imageCornerColor) << "row " << row;
        EXPECT_EQ(PixelAt(image, x + 15, y + 15), imageColor);
        EXPECT_EQ(PixelAt(image, x - 1, y), 0xFFFFFFu);
        EXPECT_EQ(PixelAt(image, x + 16, y + 15), 0xFFFFFFu);
        EXPECT_EQ(PixelAt(image, x, y - 1), 0xFFFFFFu);
        EXPECT_EQ(PixelAt(image, x + 15, y + 16), 0xFFFFFFu);
        // The fill shows through the image's transparent column.
        EXPECT_EQ(PixelAt(image, x + transparentImageColumn, y + 5), 0xFFFFFFu);
    }
}

TEST_F(ListTest, IconIsCentredWithTruncatingArithmetic) {
    const auto cellOfRow = [&](int row) { return WidgetCellRect(row, 0); };
    ExpectCentredIcons(Render(), cellOfRow);
    // Column 0 is 45 pixels wide and rows start at the edge: a fixed position.
    EXPECT_EQ(PixelAt(Render(), 1 + 14, 1 + (list.RowHeight() - 1) / 2 - 8), imageCornerColor);

    // An even row height makes T + B odd, where the division truncates.
    QFont rowFont = list.font();
    while (QFontMetrics(rowFont).height() % 2 == 0) {
        rowFont.setPixelSize(rowFont.pixelSize() + 1);
    }
    list.setFont(rowFont);
    ASSERT_EQ(list.RowHeight() % 2, 0);
    ExpectCentredIcons(Render(), cellOfRow);
}

TEST_F(ListTest, ColumnZeroTextShowsOnlyWithoutAnImage) {
    const ColorRef text = list.WindowTextColor();
    const QRect firstCell = WidgetCellRect(0, 0);
    EXPECT_EQ(CountColor(Render(), firstCell, text), 0);

    list.SetCellImage(0, 0, 1, true);  // the image for a found file
    EXPECT_EQ(PixelAt(Render(), firstCell.center().x(), firstCell.center().y()), foundImageColor);
    EXPECT_EQ(CountColor(Render(), firstCell, text), 0);

    list.SetCellImage(0, 0, 7, true);  // an index the image list does not hold
    EXPECT_GT(CountColor(Render(), firstCell, text), 0);

    list.SetCellImage(0, 0, 0, true);
    list.SetImageList(nullptr);
    EXPECT_GT(CountColor(Render(), firstCell, text), 0);
}

TEST_F(ListTest, TextStartsFourPixelsInAndStaysInItsCell) {
    list.SetCellText(0, 1, "| 1.2.3 overly long revision text that runs on and on and on");
    const QImage image = Render();
    const QRect cell = WidgetCellRect(0, 1);
    const ColorRef text = list.WindowTextColor();
    int left = cell.right();
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (PixelAt(image, x, y) == text) {
                left = std::min(left, x);
            }
        }
    }
    // "|" has a pixel of side bearing at most.
    EXPECT_GE(left, cell.left() + 4);
    EXPECT_LE(left, cell.left() + 6);
    // Single line, cut at the cell's edge: nothing spills into the progress cell.
    EXPECT_EQ(CountColor(image, WidgetCellRect(0, 2), text), 0);
    EXPECT_EQ(CountColor(image, WidgetCellRect(1, 1), text), 0);
}

TEST_F(ListTest, SelectedRowTakesSelectionColoursOnlyWithFocus) {
    list.SetCellText(1, 1, " 1.0.4");
    list.ShowProgress(1, 50, lightGreen, QString());
    GiveFocus();
    QTest::mouseClick(&list, Qt::LeftButton, {}, WidgetCellRect(1, 1).center());
    ASSERT_TRUE(list.hasFocus());

    const QImage focused = Render();
    const QRect icon = WidgetCellRect(1, 0);
    const QRect text = WidgetCellRect(1, 1);
    const QRect progress = WidgetCellRect(1, 2);
    EXPECT_EQ(PixelAt(focused, icon.x(), icon.y()), selectedFillColor);
    EXPECT_EQ(PixelAt(focused, text.x() + 1, text.y()), selectedFillColor);
    EXPECT_EQ(PixelAt(focused, progress.x() + 1, progress.y() + 1), selectedFillColor);
    // Behind the icon's transparent column.
    const int iconX = icon.x() + (icon.width() / 2 - 8) + transparentImageColumn;
    EXPECT_EQ(PixelAt(focused, iconX, icon.y() + icon.height() / 2), selectedFillColor);
    EXPECT_GT(CountColor(focused, text, selectedTextColor), 0);
    EXPECT_EQ(CountColor(focused, text, list.WindowTextColor()), 0);
    // The caption keeps its own colour; the frame interior stays the window colour.
    EXPECT_GT(CountColor(focused, progress, progressCaptionColor), 0);
    EXPECT_EQ(CountColor(focused, progress, selectedTextColor), 0);
    EXPECT_EQ(PixelAt(focused, progress.right() - 4, progress.y() + 3), 0xFFFFFFu);
    // Other rows keep their colours.
    EXPECT_EQ(PixelAt(focused, WidgetCellRect(0, 1).x() + 1, WidgetCellRect(0, 1).y()), 0xFFFFFFu);

    list.clearFocus();
    ASSERT_FALSE(list.hasFocus());
    const QImage unfocused = Render();
    EXPECT_EQ(PixelAt(unfocused, icon.x(), icon.y()), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(unfocused, text.x() + 1, text.y()), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(unfocused, progress.x() + 1, progress.y() + 1), 0xFFFFFFu);
    EXPECT_EQ(CountColor(unfocused, text, selectedTextColor), 0);
    EXPECT_GT(CountColor(unfocused, text, list.WindowTextColor()), 0);
}

TEST_F(ListTest, ClickBelowTheRowsSelectsNothing) {
    GiveFocus();
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(20, list.height() - 3));
    EXPECT_FALSE(list.hasFocus());
    QTest::mouseClick(&list, Qt::RightButton, {}, WidgetCellRect(0, 1).center());
    EXPECT_FALSE(list.hasFocus());
    EXPECT_EQ(CountColor(Render(), list.rect(), selectedFillColor), 0);
}

TEST_F(ListTest, BorderIsItsBorderColourOnAllFourSides) {
    for (const ColorRef border : {borderColor, ColorRef{0x3366FF}}) {
        list.borderColor = border;
        const QImage image = Render();
        const int w = image.width(), h = image.height();
        ASSERT_EQ(w, outerWidth);
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(PixelAt(image, x, 0), border) << "top, x " << x;
            EXPECT_EQ(PixelAt(image, x, h - 1), border) << "bottom, x " << x;
        }
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(PixelAt(image, 0, y), border) << "left, y " << y;
            EXPECT_EQ(PixelAt(image, w - 1, y), border) << "right, y " << y;
        }
        // Only the outermost ring: grid lines and cells stop at the client area.
        EXPECT_EQ(CountColor(image, image.rect().adjusted(1, 1, -1, -1), border), 0);
    }
}

TEST_F(ListTest, AreaOutsideTheCellsShowsTheWindowColour) {
    const QImage image = Render();
    const QRect below(1, 1 + 3 * list.RowHeight(), outerWidth - 2,
                      outerHeight - 2 - 3 * list.RowHeight());
    ASSERT_GT(below.height(), 0);
    EXPECT_EQ(CountColor(image, below, 0xFFFFFF), below.width() * below.height());
}

}  // namespace
}  // namespace list_test
