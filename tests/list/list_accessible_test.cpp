// What assistive technology learns of the list: each row a progress bar read
// as one line (title, icon meaning, revision, state) with its percent as its
// value; and what of a changed row is news: a new line at once, a moving
// value once per tenth.
#include <gtest/gtest.h>

#include <QAccessible>
#include <vector>

#include "list/list_accessible.h"
#include "list/told_row.h"
#include "list_fixture.h"

namespace list_test {
namespace {

class ListAccessibleTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        rows = std::make_unique<list::ListAccessible>(
            &list, list::RowWords{{"Camera database", "Voice prompts", "Firmware"},
                                  {"no file", "file found"},
                                  "revision"});
    }
    std::unique_ptr<list::ListAccessible> rows;
};

TEST_F(ListAccessibleTest, EachRowIsAProgressBarReadAsOneLineWithItsPercentAsValue) {
    ASSERT_EQ(rows->childCount(), 3);
    list.SetCellImage(1, 0, 1, true);
    list.SetCellText(1, 1, " 0301");
    list.ShowProgress(1, 46, red, QString());
    rows->setRowState(1, "erasing");

    QAccessibleInterface* row = rows->child(1);
    EXPECT_EQ(row->role(), QAccessible::ProgressBar);
    EXPECT_EQ(row->text(QAccessible::Name).toStdString(),
              "Voice prompts: file found, revision 0301, erasing");
    EXPECT_EQ(row->text(QAccessible::Value).toStdString(), "46%");
    EXPECT_EQ(rows->child(0)->text(QAccessible::Name).toStdString(), "Camera database: no file");
    QAccessibleValueInterface* value = row->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 46);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(rows->child(0)->valueInterface()->currentValue().toInt(), 0);

    // A state given back as none leaves the line without one.
    rows->setRowState(1, QString());
    EXPECT_EQ(row->text(QAccessible::Name).toStdString(),
              "Voice prompts: file found, revision 0301");
}

struct NewsCase {
    const char* line;
    int value;
    list::RowNews news;
};

// From "erasing" at 0: the news of each reading in turn.
TEST(ToldRowTest, ALineIsNewsWhenItDiffersAndAValueWhenItReachesAnotherTenth) {
    list::ToldRow told("erasing", 0);
    for (const auto& [line, value, news] : {
             NewsCase{"erasing", 9, {false, false}},
             NewsCase{"erasing", 10, {false, true}},
             NewsCase{"erasing", 19, {false, false}},
             NewsCase{"erasing", 35, {false, true}},
             NewsCase{"erasing", 100, {false, true}},
             NewsCase{"writing", 0, {true, true}},
             NewsCase{"writing", 5, {false, false}},
             NewsCase{"checking", 8, {true, false}},
             NewsCase{"checking", 100, {false, true}},
             NewsCase{"written", 100, {true, false}},
         }) {
        EXPECT_EQ(told.Update(line, value), news) << line << " at " << value;
    }
}

// A bar moving a percent at a time through an erase and a write.
TEST(ToldRowTest, AMovingBarIsHeardOncePerTenth) {
    list::ToldRow told("", 0);
    std::vector<int> heard;
    for (const char* phase : {"erasing", "writing"}) {
        for (int percent = 0; percent <= 100; ++percent) {
            if (told.Update(phase, percent).value) {
                heard.push_back(percent);
            }
        }
    }
    const std::vector<int> expected{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0,
                                    10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    EXPECT_EQ(heard, expected);
}

TEST(ToldRowTest, ARowNeverToldIsNewsInFull) {
    list::ToldRow told;
    EXPECT_EQ(told.Update("Firmware: no file", 0), (list::RowNews{true, true}));
    EXPECT_EQ(told.Update("Firmware: no file", 0), (list::RowNews{false, false}));
}

}  // namespace
}  // namespace list_test
