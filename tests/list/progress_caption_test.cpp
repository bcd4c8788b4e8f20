// The caption text of a progress cell: only "%d" and "%%" are directives,
// everything else is shown as written.
#include <gtest/gtest.h>

#include "list/progress_caption.h"

namespace {

struct CaptionCase {
    const char* format;
    int percent;
    const char* shown;
};

class ProgressCaptionTest : public testing::TestWithParam<CaptionCase> {};

TEST_P(ProgressCaptionTest, FormatsOnlyPercentAndPerCentSign) {
    const CaptionCase& c = GetParam();
    EXPECT_EQ(FormatProgressCaption(QString::fromUtf8(c.format), c.percent),
              QString::fromUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Captions, ProgressCaptionTest,
    testing::Values(CaptionCase{"", 0, "0%"}, CaptionCase{"", 100, "100%"},
                    CaptionCase{"", -3, "-3%"}, CaptionCase{"%d%%", 42, "42%"},
                    CaptionCase{"Erase %d", 7, "Erase 7"},
                    CaptionCase{"%d of %d", 5, "5 of 5"},  // every %d is the one argument
                    CaptionCase{"%s%n%x", 9, "%s%n%x"},    // never read as directives
                    CaptionCase{"%5d", 9, "%5d"}, CaptionCase{"%%d", 9, "%d"},
                    CaptionCase{"50%", 9, "50%"},  // a lone trailing sign stays
                    CaptionCase{"%%%", 9, "%%"}, CaptionCase{"Запись %d%%", 3, "Запись 3%"}));

}  // namespace
