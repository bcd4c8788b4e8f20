// The list's operations: what they store, what they refuse, and that a cell
// repaints at once, only its own rectangle, and only when a shown value changes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "list_fixture.h"

namespace list_test {
namespace {

// Exercises the list's calls through their return values, the stored cell records and the paint
// events they cause. The repaint tests pass each call to PaintedBy, which tells paints made during
// the call from paints left for the event loop. A test that changes the list outside PaintedBy
// must let the event loop run first, or the leftover paint counts against the next call. The other
// tests use the plain fixture or a list of their own.
class ListRepaintTest : public ListTest {
protected:
    void SetUp() override {
        // The recorder is attached only after the base set-up has shown the list, so the first
        // paint is not recorded.
        ListTest::SetUp();
        recorder = std::make_unique<PaintRecorder>(&list);
    }
    // Runs the call and returns what it painted before returning, then checks
    // that nothing else was left to paint later.
    std::vector<QRegion> PaintedBy(const std::function<void()>& call) {
        recorder->regions.clear();
        call();
        // This copy is taken before the event loop runs. A call that merely queued its repaint
        // would add a region afterwards, and the sizes below would differ.
        std::vector<QRegion> painted = recorder->regions;
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder->regions.size(), painted.size()) << "painted again later";
        return painted;
    }
    std::unique_ptr<PaintRecorder> recorder;
};

TEST_F(ListRepaintTest, UnchangedShowProgressPaintsAndStoresNothing) {
    // These are the values SetUp gave row 1, so there is nothing to change.
    EXPECT_TRUE(PaintedBy([&] { list.ShowProgress(1, 0, lightGreen, QString()); }).empty());

    // A fresh progress cell keeps its text colour until a value changes.
    ASSERT_EQ(list.AddFileRow(3, "4", list.WindowTextColor(), 0xFFFFFF), 3);
    ASSERT_TRUE(list.MakeProgressCell(3));
    // Drains any repaint left by adding the row and making the cell, which would otherwise be
    // counted below.
    QCoreApplication::processEvents();
    // The arguments equal a fresh record: 0 per cent, the initial bar colour and an empty caption.
    EXPECT_TRUE(PaintedBy([&] { list.ShowProgress(3, 0, initialBarColor, QString()); }).empty());
    EXPECT_EQ(list.Cell(3, 2)->textColor, list.WindowTextColor());
}

TEST_F(ListRepaintTest, ChangedValuesRepaintOnlyTheirCellAtOnce) {
    struct Change {
        const char* what;
        int row, column;
        std::function<void()> call;
    };
    // The entries run in order and build on each other. The second repeats 40 per cent, so only
    // the bar colour differs, and "centring" repeats image 1, so only the flag differs. Reordering
    // them can make an entry change more than it names, or nothing.
    const Change changes[] = {
        {"percent", 1, 2, [&] { list.ShowProgress(1, 40, red, QString()); }},
        {"bar colour", 1, 2, [&] { list.ShowProgress(1, 40, lightGreen, QString()); }},
        {"caption", 1, 2, [&] { list.ShowProgress(1, 40, lightGreen, "%d"); }},
        {"text", 2, 1, [&] { EXPECT_TRUE(list.SetCellText(2, 1, " 2.1")); }},
        {"image", 0, 0, [&] { list.SetCellImage(0, 0, 1, true); }},
        {"centring", 0, 0, [&] { list.SetCellImage(0, 0, 1, false); }},
        {"redraw", 2, 2, [&] { list.RedrawCell(2, 2); }},
    };
    for (const Change& change : changes) {
        const std::vector<QRegion> painted = PaintedBy(change.call);
        ASSERT_EQ(painted.size(), 1u) << change.what;
        EXPECT_EQ(painted.front(), QRegion(WidgetCellRect(change.row, change.column)))
            << change.what;
    }
    const ListCell& progress = *list.Cell(1, 2);
    EXPECT_EQ(progress.progressPercent, 40);
    EXPECT_EQ(progress.barColor, lightGreen);
    // The caption is stored as the format it was given, not as the finished text "40".
    EXPECT_EQ(progress.progressCaption, QStringLiteral("%d"));
    // A changed value also switches the cell from the window text colour to the caption colour.
    EXPECT_EQ(progress.textColor, progressCaptionColor);
    EXPECT_EQ(list.CellText(2, 1), QStringLiteral(" 2.1"));
}

TEST_F(ListRepaintTest, UnchangedTextAndImagePaintNothing) {
    list.SetCellText(0, 1, " 3.0");
    list.SetCellImage(0, 0, 1, true);
    QCoreApplication::processEvents();
    // SetCellText returns false for an unchanged text as well as for a bad index, so false alone
    // does not mean the cell is missing.
    EXPECT_TRUE(PaintedBy([&] { EXPECT_FALSE(list.SetCellText(0, 1, " 3.0")); }).empty());
    EXPECT_TRUE(PaintedBy([&] { list.SetCellImage(0, 0, 1, true); }).empty());
}

TEST_F(ListRepaintTest, RefusedCallsChangeAndPaintNothing) {
    struct Refusal {
        const char* what;
        std::function<void()> call;
    };
    // Rows and columns both run from 0 to 2, so -1 and 3 lie just past either end. Width 19 is one
    // below 20, which another test here shows to be accepted.
    const Refusal refusals[] = {
        {"ShowProgress row 3", [&] { list.ShowProgress(3, 50, red, QString()); }},
        {"ShowProgress row -1", [&] { list.ShowProgress(-1, 50, red, QString()); }},
        {"MakeProgressCell row 3", [&] { EXPECT_FALSE(list.MakeProgressCell(3)); }},
        {"MakeProgressCell row -1", [&] { EXPECT_FALSE(list.MakeProgressCell(-1)); }},
        {"SetCellText row 3", [&] { EXPECT_FALSE(list.SetCellText(3, 1, "x")); }},
        {"SetCellText column 3", [&] { EXPECT_FALSE(list.SetCellText(0, 3, "x")); }},
        {"SetCellText column -1", [&] { EXPECT_FALSE(list.SetCellText(0, -1, "x")); }},
        {"SetCellImage row 3", [&] { list.SetCellImage(3, 0, 1, true); }},
        {"SetCellImage column 3", [&] { list.SetCellImage(0, 3, 1, true); }},
        {"RedrawCell column -1", [&] { list.RedrawCell(0, -1); }},
        {"RedrawCell column 3", [&] { list.RedrawCell(0, 3); }},
        {"RedrawCell row 3", [&] { list.RedrawCell(3, 0); }},
        {"SetColumnWidth 19", [&] { EXPECT_FALSE(list.SetColumnWidth(1, 19)); }},
        {"SetColumnWidth 0", [&] { EXPECT_FALSE(list.SetColumnWidth(2, 0)); }},
        {"SetColumnWidth column 3", [&] { EXPECT_FALSE(list.SetColumnWidth(3, 50)); }},
        {"AddFileRow row -1", [&] { EXPECT_EQ(list.AddFileRow(-1, "x", 0, 0xFFFFFF), -1); }},
    };
    // Paint events caused by taking this picture do not matter, since PaintedBy clears the
    // recorder before each call.
    const QImage before = Render();
    for (const Refusal& refusal : refusals) {
        EXPECT_TRUE(PaintedBy(refusal.call).empty()) << refusal.what;
    }
    // Comparing whole pictures catches a change in any visible cell; the checks below cover the
    // stored values.
    EXPECT_EQ(Render(), before);
    EXPECT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.ColumnWidth(1), 68);
    EXPECT_EQ(list.ColumnWidth(2), 135);
    EXPECT_EQ(list.Cell(0, 0)->imageIndex, 0);
    EXPECT_EQ(list.CellText(0, 1), QStringLiteral(" "));
}

TEST_F(ListTest, ColumnWidthsFollowTheListsOuterWidth) {
    EXPECT_EQ(list.ColumnWidth(0), 45);
    EXPECT_EQ(list.ColumnWidth(1), 68);
    EXPECT_EQ(list.ColumnWidth(2), 135);
    EXPECT_TRUE(list.SetColumnWidth(1, 20));
    EXPECT_EQ(list.ColumnWidth(1), 20);
    // Column 0 ends where column 1 starts; the next columns follow on.
    EXPECT_EQ(list.CellRect(0, 0), QRect(0, 0, 45, list.RowHeight() - 1));
    // Column 2 now starts at 45 + 20 = 65. The cell is one pixel shorter than its row, which
    // leaves room for the grid line.
    EXPECT_EQ(list.CellRect(1, 2), QRect(65, list.RowHeight(), 135, list.RowHeight() - 1));
    // A row or column out of range gives an empty rectangle.
    EXPECT_TRUE(list.CellRect(3, 0).isEmpty());
    EXPECT_TRUE(list.CellRect(0, -1).isEmpty());
}

TEST_F(ListTest, NewRowsStartWithTheirInitialRecords) {
    ASSERT_EQ(list.AddFileRow(7, "4", 0x123456, 0xABCDEF), 3);  // appended after the last row
    EXPECT_EQ(list.CellText(3, 0), QStringLiteral("4"));
    const ListCell& first = *list.Cell(3, 0);
    EXPECT_EQ(first.textColor, 0x123456u);
    EXPECT_EQ(first.fillColor, 0xABCDEFu);
    // The colours passed to AddFileRow reach column 0 only; the other columns start with the
    // defaults checked here.
    const ListCell& other = *list.Cell(3, 2);
    EXPECT_EQ(other.imageIndex, -1);
    EXPECT_FALSE(other.imageCentered);
    EXPECT_EQ(other.textColor, list.WindowTextColor());
    EXPECT_EQ(other.fillColor, 0xFFFFFFu);
    EXPECT_EQ(other.barColor, 0x00C800u);
    EXPECT_FALSE(other.isProgress);
    EXPECT_EQ(other.progressPercent, 0);
    EXPECT_TRUE(other.progressCaption.isEmpty());
    EXPECT_TRUE(other.showCaption);

    ASSERT_TRUE(list.MakeProgressCell(3));
    EXPECT_TRUE(list.Cell(3, 2)->isProgress);
    EXPECT_EQ(list.Cell(3, 2)->barColor, 0x00C800u);
}

TEST_F(ListTest, ShowProgressOnATextCellStoresButKeepsTheText) {
    ASSERT_EQ(list.AddFileRow(3, "4", list.WindowTextColor(), 0xFFFFFF), 3);
    // Two border pixels plus four full rows, so that row 3 lies wholly inside the picture.
    list.resize(outerWidth, 2 + 4 * list.RowHeight());
    list.SetCellText(3, 2, "plain");
    // The cell was never made a progress cell: the call stores the percent and bar colour and
    // greys the text, but no bar or frame is drawn.
    list.ShowProgress(3, 60, red, QString());
    EXPECT_EQ(list.Cell(3, 2)->progressPercent, 60);
    EXPECT_EQ(list.Cell(3, 2)->barColor, red);
    const QImage image = Render();
    const QRect cell = WidgetCellRect(3, 2);
    EXPECT_EQ(CountColor(image, cell, red), 0);
    EXPECT_EQ(CountColor(image, cell, frameOutlineColor), 0);
    EXPECT_GT(CountColor(image, cell, progressCaptionColor), 0);  // the text, now in grey
}

TEST(ListColumnsTest, ProgressNeedsAThirdColumn) {
    CXListCtrl twoColumns;
    twoColumns.InsertColumn(0, "File", 50);
    twoColumns.InsertColumn(1, "Revision", 50);
    ASSERT_EQ(twoColumns.AddFileRow(0, "1", 0, 0xFFFFFF), 0);
    EXPECT_FALSE(twoColumns.MakeProgressCell(0));
    twoColumns.ShowProgress(0, 50, 0x0000FF, QString());
    // With no column 2, the call must not fall back to the last column there is.
    EXPECT_EQ(twoColumns.Cell(0, 1)->progressPercent, 0);
    EXPECT_EQ(twoColumns.Cell(0, 1)->barColor, initialBarColor);

    // A column added after the row has no record in that row.
    twoColumns.InsertColumn(2, "Progress", 50);
    // A row gets its records when it is added, one for each column at that time. Cell returns null
    // for the later column, so callers must check before they dereference it.
    EXPECT_EQ(twoColumns.Cell(0, 2), nullptr);
    EXPECT_FALSE(twoColumns.MakeProgressCell(0));
    EXPECT_EQ(twoColumns.InsertColumn(-1, "x", 50), -1);
}

TEST_F(ListTest, HeaderStaysHiddenWithItsSettings) {
    EXPECT_FALSE(list.Header().isVisible());
    EXPECT_EQ(list.Header().Height(), 10);
    EXPECT_EQ(list.Header().font().pixelSize(), CrispFont().pixelSize());
    // A header nobody has configured, to show that the height of 10 above comes from SetUp and not
    // from the default.
    CXHeaderCtrl fresh(nullptr);
    EXPECT_EQ(fresh.Height(), CXHeaderCtrl::initialHeight);
}

}  // namespace
}  // namespace list_test
