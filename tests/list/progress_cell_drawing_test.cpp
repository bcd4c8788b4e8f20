// The progress cell, pixel by pixel: fill, frame, the bar's extent for the
// values where its rule changes, and the caption.
#include <gtest/gtest.h>

#include "list_fixture.h"

namespace list_test {
namespace {

struct ProgressCase {
    const char* name;
    int columnWidth;
    int percent;
    int barEnd;  // E - L; 0 when no bar is painted
    bool caption;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgressCellTest : public ListTest, public testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressCellTest, DrawsFrameBarAndCaption) {
    const ProgressCase& c = GetParam();
    constexpr int row = 1;
    ASSERT_TRUE(list.SetColumnWidth(2, c.columnWidth));
    list.ShowProgress(row, c.percent, red, QString());
    const QImage image = Render();

    const QRect cell = WidgetCellRect(row, 2);
    const int L = cell.x(), T = cell.y(), R = L + cell.width(), B = T + cell.height();
    const ColorRef interior = 0xFFFFFF;

    // The cell's fill around the frame, and the grid line below it.
    for (const QPoint p : {QPoint(L, T), QPoint(R - 1, T), QPoint(L + 2, B - 1),
                           QPoint(R - 1, B - 1), QPoint(R - 2, T + 2), QPoint(L + 3, B - 2)}) {
        EXPECT_EQ(PixelAt(image, p.x(), p.y()), 0xFFFFFFu) << p.x() << "," << p.y();
    }
    EXPECT_EQ(PixelAt(image, L, B), gridColor);
    EXPECT_EQ(PixelAt(image, R - 1, B), gridColor);

    // The outline runs along the four edges of [L+3, R-2) x [T+2, B-2).
    for (int y = T + 2; y <= B - 3; ++y) {
        EXPECT_EQ(PixelAt(image, L + 3, y), frameOutlineColor) << "left edge, y " << y;
        EXPECT_EQ(PixelAt(image, R - 3, y), frameOutlineColor) << "right edge, y " << y;
    }
    for (int x = L + 3; x <= R - 3; ++x) {
        EXPECT_EQ(PixelAt(image, x, T + 2), frameOutlineColor) << "top edge, x " << x;
        EXPECT_EQ(PixelAt(image, x, B - 3), frameOutlineColor) << "bottom edge, x " << x;
    }

    // The interior's top and bottom rows (clear of the caption) show the bar's extent.
    const int barEnd = L + c.barEnd;
    for (const int y : {T + 3, B - 4}) {
        for (int x = L + 4; x < R - 3; ++x) {
            const ColorRef expected = c.barEnd != 0 && x < barEnd ? red : interior;
            EXPECT_EQ(PixelAt(image, x, y), expected) << "x " << x << ", y " << y;
        }
    }
    // The bar's first column fills the interior's full height.
    for (int y = T + 3; y < B - 3; ++y) {
        EXPECT_EQ(PixelAt(image, L + 4, y), c.barEnd > 4 ? red : interior) << "y " << y;
    }

    const QRect captionRect(L - 1, T + 2, R - L - 1, B - T - 3);
    const int captionPixels = CountColor(image, captionRect, progressCaptionColor);
    if (!c.caption) {
        EXPECT_EQ(captionPixels, 0);
        return;
    }
    ASSERT_GT(captionPixels, 0);
    int left = R, right = L;
    for (int y = captionRect.top(); y <= captionRect.bottom(); ++y) {
        for (int x = captionRect.left(); x <= captionRect.right(); ++x) {
            if (PixelAt(image, x, y) == progressCaptionColor) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    const int captionCentre2 = captionRect.left() * 2 + captionRect.width();
    EXPECT_NEAR(left + right + 1, captionCentre2, 4) << "caption not centred";
}

std::string CaseName(const testing::TestParamInfo<ProgressCase>& info) {
    return info.param.name;
}

// A column 103 pixels wide gives fill = percent exactly.
INSTANTIATE_TEST_SUITE_P(Values, ProgressCellTest,
                         testing::Values(ProgressCase{"Zero", 135, 0, 0, true},
                                         ProgressCase{"FillOneTwoPixelBar", 135, 1, 6, true},
                                         ProgressCase{"FillTwoTwoPixelBar", 103, 2, 6, true},
                                         ProgressCase{"FillThreeNoBar", 103, 3, 0, true},
                                         ProgressCase{"FillFourNoBar", 103, 4, 0, true},
                                         ProgressCase{"FillFiveOnePixelBar", 103, 5, 5, true},
                                         ProgressCase{"Half", 135, 50, 66, true},
                                         ProgressCase{"FullFillsInterior", 135, 100, 135 - 3, true},
                                         ProgressCase{"AboveHundredStaysInFrame", 135, 150, 135 - 3,
                                                      true},
                                         ProgressCase{"NegativeFrameOnly", 135, -5, 0, false}),
                         CaseName);

TEST_F(ListTest, CaptionFollowsItsFormat) {
    // A longer caption format shows a wider text than the plain percent.
    const QRect captionRect = WidgetCellRect(0, 2).adjusted(-1, 2, -2, -1);
    const int plain = CountColor(Render(), captionRect, progressCaptionColor);
    list.ShowProgress(0, 0, lightGreen, "%d%% of 100%%");
    const int longer = CountColor(Render(), captionRect, progressCaptionColor);
    EXPECT_GT(longer, plain * 3);
}

}  // namespace
}  // namespace list_test
