// Update-file discovery: the wildcard rule, the fields of a name and the
// order of revisions, then the scan itself over a table of folders, each made
// afresh in a temporary directory: which file of several is taken, which
// models the folder holds, and what is passed over and told in the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fake_clocks.h"
#include "fake_device.h"
#include "fake_face.h"
#include "fake_loop.h"
#include "fake_run_log.h"
#include "update/update_engine.h"
#include "update/update_file_choice.h"
#include "update/update_file_names.h"

namespace fs = std::filesystem;
using namespace update;

// A mask has to cover the whole name, from first character to last, which is why a leading X or a
// trailing .bak fails.
TEST(FileMaskTest, StarMatchesAnyRunAndLetterCaseIsIgnored) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // The star may match nothing, as in ZORVELANT__DB_.dfu, but the underscores on both sides of
    // it must both be there: ZORVELANT_DB_1.dfu has one where the mask needs two. With .dfu.dfu
    // the last star has to reach past the first .dfu, so stopping at the earliest match would
    // wrongly refuse the name.
    const std::vector<Case> cases{
        {"ZORVELANT_K7_DB_105.dfu", "ZORVELANT_*_DB_*.dfu", true},
        {"zorvelant_k7_db_105.DFU", "ZORVELANT_*_DB_*.dfu", true},
        {"ZORVELANT__DB_.dfu", "ZORVELANT_*_DB_*.dfu", true},
        {"ZORVELANT_A_DB_B_FW_C.dfu", "ZORVELANT_*_FW_*.dfu", true},
        {"ZORVELANT_A_DB_B_FW_C.dfu", "ZORVELANT_*_DB_*.dfu", true},
        {"ZORVELANT_K7_DB_1.dfu.dfu", "ZORVELANT_*_DB_*.dfu", true},
        {"ZORVELANT_K7_DB_1.dfu.bak", "ZORVELANT_*_DB_*.dfu", false},
        {"XZORVELANT_K7_DB_1.dfu", "ZORVELANT_*_DB_*.dfu", false},
        {"ZORVELANT_DB_1.dfu", "ZORVELANT_*_DB_*.dfu", false},
        {"ZORVELANT_K7_VOICE_1.dfu", "ZORVELANT_*_DB_*.dfu", false},
        {"ZORVELANT_K7_DB_1.df", "ZORVELANT_*_DB_*.dfu", false},
        {"", "*", true},
        {"", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesFileMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
    }
}

// The model is field 1 and the revision field 3, counted from 0, whatever the fields hold.
// ZORVELANT_K7_X_DB_5.dfu splits into ZORVELANT, K7, X, DB and 5.dfu, so its revision is DB.
TEST(NameFieldTest, FieldsRunBetweenUnderscoresAndRevisionLosesDfu) {
    struct Case {
        const char* name;
        const char* model;
        const char* revision;
    };
    // Every .dfu is taken out of the revision, so 1.dfu.dfu gives 1, but only in lower case: 5.DFU
    // stays whole, although the file mask ignores case. A field that is missing gives an empty
    // string, the same as one that is there but empty.
    const std::vector<Case> cases{
        {"ZORVELANT_K7_DB_105.dfu", "K7", "105"},
        {"ZORVELANT_K7_DB_1_2.dfu", "K7", "1"},
        {"ZORVELANT_K7_X_DB_5.dfu", "K7", "DB"},
        {"ZORVELANT_K7_DB_5.DFU", "K7", "5.DFU"},
        {"ZORVELANT_K7_DB_1.dfu.dfu", "K7", "1"},
        {"ZORVELANT_K7_DB_.dfu", "K7", ""},
        {"ZORVELANT__DB_7.dfu", "", "7"},
        {"ZORVELANT_K7", "K7", ""},
        {"ZORVELANT", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modelFromName(c.name), c.model) << c.name;
        EXPECT_EQ(revisionFromName(c.name), c.revision) << c.name;
    }
    EXPECT_EQ(nameField("a_b_c", 0), "a");
    EXPECT_EQ(nameField("a_b_c", 2), "c");
    // Seven dots hold two groups of three; both go and the single dot left over stays.
    EXPECT_EQ(removeEvery("1.......2", "..."), "1.2");
}

TEST(RevisionOrderTest, RevisionsCompareAsNumbersWhereTheyAreNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // of a against b
    };
    const std::vector<Case> cases{
        {"0412", "0411", 1}, {"105", "99", 1}, {"99", "105", -1}, {"0412", "412", 0},
        {"2", "10", -1},     {"1a", "1b", -1}, {"a10", "a9", 1},  {"5.DFU", "6", -1},
        {"1.10", "1.9", 1},  {"", "1", -1},    {"7", "7", 0},     {"12345678901234567890", "9", 1},
    };
    for (const Case& c : cases) {
        const int order = compareRevisions(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " ~ " << c.b;
        const int reverse = compareRevisions(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.b << " ~ " << c.a;
    }
}

namespace {

// A symbolic link in the folder: its name and what it points to, relative
// to the folder.
struct Link {
    std::string name;
    std::string target;
};

struct ScanCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders = {};
    // The file taken for each slot: those a run checks and writes.
    std::array<std::string, 3> slotFile;
    std::array<std::string, 3> revision;
    std::string modelLabel;
    std::vector<std::string> pipes = {};  // named pipes (FIFOs)
    std::vector<Link> links = {};
    // The rows that show a file, where they are not those of slotFile: with
    // several models, nothing is taken until one is chosen.
    std::optional<std::array<bool, 3>> found = std::nullopt;
    std::vector<std::string> passedOver = {};  // the names the log passes over
};

void PrintTo(const ScanCase& scan, std::ostream* out) {
    *out << scan.name;
}

}  // namespace

class ScanUpdateFilesTest : public ::testing::TestWithParam<ScanCase> {
protected:
    // The case name and process id keep test processes that run side by side out of each other's
    // folders. Clearing first removes what a broken-off run with the same id may have left, which
    // the scan would otherwise find.
    void SetUp() override {
        folder_ = fs::path(::testing::TempDir()) / ("update-scan-" + std::string(GetParam().name) +
                                                    "-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the links that point to
    // folders or to themselves do no harm here.
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_P(ScanUpdateFilesTest, FindsEachSlotsFileAndShowsIt) {
    const ScanCase& c = GetParam();
    for (const std::string& file : c.files) {
        std::ofstream(folder_ / file) << "x";
    }
    for (const std::string& sub : c.folders) {
        fs::create_directory(folder_ / sub);
    }
    for (const std::string& pipe : c.pipes) {
        ASSERT_EQ(::mkfifo((folder_ / pipe).c_str(), 0600), 0) << pipe;
    }
    for (const Link& link : c.links) {
        fs::create_symlink(link.target, folder_ / link.name);
    }
    FakeFace face;
    FakeLoop loop;
    FakeDevice device;
    InstantClock clock;
    FakeRunLog log;
    UpdateEngine engine(face, loop, device, clock, log, folder_);

    engine.ScanFolder(folder_);

    EXPECT_EQ(face.fileShows, 1);
    EXPECT_EQ(face.revision, c.revision);
    for (int slot = 0; slot < 3; ++slot) {
        const bool found = c.found ? (*c.found)[slot] : !c.slotFile[slot].empty();
        EXPECT_EQ(face.found[slot], found) << "row " << slot;
    }
    EXPECT_EQ(face.modelLabel, c.modelLabel);
    std::vector<std::string> passedOver;
    for (const std::string& event : log.EventsWith("passed over ")) {
        passedOver.push_back(event.substr(12, event.find(':') - 12));
    }
    EXPECT_EQ(passedOver, c.passedOver);

    // The files taken are those the run that Update starts checks; with none
    // taken, Update asks a question instead, here left open.
    std::vector<std::string> taken;
    for (const std::string& file : c.slotFile) {
        if (!file.empty()) {
            taken.push_back(file);
        }
    }
    engine.CheckDevicePresence();
    loop.RunQueuedTasks();
    engine.PressUpdate();
    engine.WaitForLoadAndLaunch();
    EXPECT_EQ(device.checks, taken);
    EXPECT_EQ(face.runsStarted, taken.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ScanUpdateFilesTest,
    ::testing::Values(
        ScanCase{"Empty", {"readme.txt"}, {}, {"", "", ""}, {"", "", ""}, ""},
        ScanCase{"OneDbFile",
                 {"ZORVELANT_K7_DB_105.dfu"},
                 {},
                 {"ZORVELANT_K7_DB_105.dfu", "", ""},
                 {"105", "", ""},
                 "K7"},
        ScanCase{"AllThreeKinds",
                 {"ZORVELANT_K7_FW_12.dfu", "ZORVELANT_K7_VOICE_3.dfu", "ZORVELANT_K7_DB_105.dfu"},
                 {},
                 {"ZORVELANT_K7_DB_105.dfu", "ZORVELANT_K7_VOICE_3.dfu", "ZORVELANT_K7_FW_12.dfu"},
                 {"105", "3", "12"},
                 "K7"},
        ScanCase{"RevisionEndsAtTheNextUnderscore",
                 {"ZORVELANT_K7_DB_1_2.dfu"},
                 {},
                 {"ZORVELANT_K7_DB_1_2.dfu", "", ""},
                 {"1", "", ""},
                 "K7"},
        ScanCase{"ExtraFieldShiftsTheRevision",
                 {"ZORVELANT_K7_X_DB_5.dfu"},
                 {},
                 {"ZORVELANT_K7_X_DB_5.dfu", "", ""},
                 {"DB", "", ""},
                 "K7"},
        ScanCase{"UpperCaseExtensionStaysInTheRevision",
                 {"ZORVELANT_K7_DB_5.DFU"},
                 {},
                 {"ZORVELANT_K7_DB_5.DFU", "", ""},
                 {"5.DFU", "", ""},
                 "K7"},
        // Files of two models: none is taken before the model is chosen.
        ScanCase{.name = "TwoModelsWaitForTheChoice",
                 .files = {"ZORVELANT_K7_DB_1.dfu", "ZORVELANT_K9_FW_2.dfu"},
                 .slotFile = {"", "", ""},
                 .revision = {"", "", ""},
                 .modelLabel = "K7 and K9",
                 .found = std::array{true, false, true}},
        ScanCase{.name = "ANameOfTwoKindsIsTakenForNeither",
                 .files = {"ZORVELANT_A_DB_B_FW_C.dfu"},
                 .slotFile = {"", "", ""},
                 .revision = {"", "", ""},
                 .modelLabel = "",
                 .passedOver = {"ZORVELANT_A_DB_B_FW_C.dfu"}},
        ScanCase{.name = "ANameOfTwoKindsBesideAGoodOne",
                 .files = {"ZORVELANT_K7_DB_0412_FW_fix.dfu", "ZORVELANT_K7_DB_0411.dfu"},
                 .slotFile = {"ZORVELANT_K7_DB_0411.dfu", "", ""},
                 .revision = {"0411", "", ""},
                 .modelLabel = "K7",
                 .passedOver = {"ZORVELANT_K7_DB_0412_FW_fix.dfu"}},
        ScanCase{.name = "TheNewerRevisionWins",
                 .files = {"ZORVELANT_K7_DB_0412.dfu", "ZORVELANT_K7_DB_0411.dfu"},
                 .slotFile = {"ZORVELANT_K7_DB_0412.dfu", "", ""},
                 .revision = {"0412", "", ""},
                 .modelLabel = "K7",
                 .passedOver = {"ZORVELANT_K7_DB_0411.dfu"}},
        ScanCase{
            .name = "RevisionsCompareAsNumbers",
            .files = {"ZORVELANT_K7_FW_99.dfu", "ZORVELANT_K7_FW_105.dfu", "ZORVELANT_K7_FW_2.dfu"},
            .slotFile = {"", "", "ZORVELANT_K7_FW_105.dfu"},
            .revision = {"", "", "105"},
            .modelLabel = "K7",
            .passedOver = {"ZORVELANT_K7_FW_2.dfu", "ZORVELANT_K7_FW_99.dfu"}},
        ScanCase{.name = "OfEqualRevisionsTheFirstNameWins",
                 .files = {"ZORVELANT_K7_DB_412.dfu", "ZORVELANT_K7_DB_0412.dfu"},
                 .slotFile = {"ZORVELANT_K7_DB_0412.dfu", "", ""},
                 .revision = {"0412", "", ""},
                 .modelLabel = "K7",
                 .passedOver = {"ZORVELANT_K7_DB_412.dfu"}},
        // Letter case does not make another model; the higher revision wins.
        ScanCase{.name = "ModelsThatDifferInLetterCaseAreOne",
                 .files = {"zorvelant_k7_voice_9.dfu", "ZORVELANT_K7_VOICE_8.dfu"},
                 .slotFile = {"", "zorvelant_k7_voice_9.dfu", ""},
                 .revision = {"", "9", ""},
                 .modelLabel = "k7",
                 .passedOver = {"ZORVELANT_K7_VOICE_8.dfu"}},
        ScanCase{"LowerCaseNameMatches",
                 {"zorvelant_k7_voice_9.dfu"},
                 {},
                 {"", "zorvelant_k7_voice_9.dfu", ""},
                 {"", "9", ""},
                 "k7"},
        ScanCase{"EmptyFields",
                 {"ZORVELANT__DB_.dfu"},
                 {},
                 {"ZORVELANT__DB_.dfu", "", ""},
                 {"", "", ""},
                 ""},
        ScanCase{"NearMissesAndFoldersAreIgnored",
                 {"ZORVELANT_K7_DB_1.dfu.bak", "XZORVELANT_K7_DB_1.dfu", "ZORVELANT_DB_1.dfu",
                  "ZORVELANT_K7_FW_1.df"},
                 {"ZORVELANT_K7_FW_3.dfu"},
                 {"", "", ""},
                 {"", "", ""},
                 ""},
        // Reading a pipe would wait for a writer: a good file beside one is
        // still found.
        ScanCase{.name = "PipesAreSkipped",
                 .files = {"ZORVELANT_K7_FW_2.dfu"},
                 .slotFile = {"", "", "ZORVELANT_K7_FW_2.dfu"},
                 .revision = {"", "", "2"},
                 .modelLabel = "K7",
                 .pipes = {"ZORVELANT_K7_DB_1.dfu", "ZORVELANT_K7_VOICE_1.dfu"}},
        ScanCase{.name = "APipeFirstByNameGivesWayToTheFileAfterIt",
                 .files = {"ZORVELANT_K7_DB_2.dfu"},
                 .slotFile = {"ZORVELANT_K7_DB_2.dfu", "", ""},
                 .revision = {"2", "", ""},
                 .modelLabel = "K7",
                 .pipes = {"ZORVELANT_K7_DB_1.dfu"}},
        ScanCase{.name = "ALinkToARegularFileIsFoundUnderItsOwnName",
                 .files = {"downloads.bin"},
                 .folders = {"older"},
                 .slotFile = {"ZORVELANT_K7_DB_3.dfu", "", "ZORVELANT_K7_FW_4.dfu"},
                 .revision = {"3", "", "4"},
                 .modelLabel = "K7",
                 .links = {{"ZORVELANT_K7_DB_3.dfu", "downloads.bin"},
                           {"ZORVELANT_K7_FW_4.dfu", "older/../downloads.bin"}}},
        ScanCase{.name = "DanglingLinksAndLinksToFoldersAreSkipped",
                 .files = {"ZORVELANT_K7_VOICE_5.dfu"},
                 .folders = {"older"},
                 .slotFile = {"", "ZORVELANT_K7_VOICE_5.dfu", ""},
                 .revision = {"", "5", ""},
                 .modelLabel = "K7",
                 .links = {{"ZORVELANT_K7_DB_1.dfu", "gone.dfu"},
                           {"ZORVELANT_K7_VOICE_1.dfu", "older"},
                           {"ZORVELANT_K7_FW_1.dfu", "ZORVELANT_K7_FW_1.dfu"}}}),
    [](const auto& info) { return std::string(info.param.name); });
