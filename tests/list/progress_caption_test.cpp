// The caption text of a progress cell: only "%d" and "%%" are directives,
// everything else is shown as written.
#include <gtest/gtest.h>

#include "list/progress_caption.h"

namespace {

// Feeds a format and a number to formatProgressCaption and compares the resulting text. Each table
// row becomes a test of its own, named by the row's first field; a failure prints the format and
// the number.
struct CaptionCase {
    const char* name;
    const char* format;
    int percent;
    const char* shown;
};

// GoogleTest finds this overload by argument lookup, so it must stay in the namespace of
// CaptionCase.
void PrintTo(const CaptionCase& c, std::ostream* out) {
    *out << '"' << c.format << "\" with " << c.percent;
}

class ProgressCaptionTest : public testing::TestWithParam<CaptionCase> {};

TEST_P(ProgressCaptionTest, FormatsOnlyPercentAndPerCentSign) {
    const CaptionCase& c = GetParam();
    EXPECT_EQ(list::formatProgressCaption(QString::fromUtf8(c.format), c.percent),
              QString::fromUtf8(c.shown));
}

// The expected texts follow from reading left to right: in "%%d" the pair is used up first, which
// leaves a plain "d". An empty format stands for the number and a sign. Names must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Captions, ProgressCaptionTest,
    testing::Values(CaptionCase{"EmptyFormatZero", "", 0, "0%"},
                    CaptionCase{"EmptyFormatHundred", "", 100, "100%"},
                    CaptionCase{"EmptyFormatNegative", "", -3, "-3%"},
                    CaptionCase{"NumberAndSign", "%d%%", 42, "42%"},
                    CaptionCase{"WordBeforeNumber", "Erase %d", 7, "Erase 7"},
                    CaptionCase{"EveryDirectiveTakesTheOneNumber", "%d of %d", 5, "5 of 5"},
                    CaptionCase{"OtherDirectivesAsWritten", "%s%n%x", 9, "%s%n%x"},
                    CaptionCase{"WidthMakesNoDirective", "%5d", 9, "%5d"},
                    CaptionCase{"DoubledSignBeforeD", "%%d", 9, "%d"},
                    CaptionCase{"LoneTrailingSignStays", "50%", 9, "50%"},
                    CaptionCase{"DoubledSignThenLoneSign", "%%%", 9, "%%"},
                    CaptionCase{"CyrillicText", "Запись %d%%", 3, "Запись 3%"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
