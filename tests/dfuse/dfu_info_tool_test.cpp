// tavik-dfu-info run as a user runs it: its JSON lines, each parsed, and exit
// status for good, damaged and missing files, for misuse and for an output
// that cannot be written; empty elements in runs, and a long list of elements
// summed up; hostile file and target names kept to their lines; its SHA-256
// against sha256sum; and dfu-util's own suffix checker agreeing with the
// files our writer makes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "file_report.h"
#include "sample_dfuse_files.h"
#include "sha256.h"

namespace dfuse {
namespace {

// Runs the tool through the shell and compares its output and exit status with what known files
// must give. The fixture writes a good, a damaged and a truncated file into a directory of its
// own; run starts a command on them and returns a ProgramRun with its status and standard output.
// Expected digests come from sha256sum, so the tool's hashing is checked against an independent
// program. The same run function also drives the dfu-util checker.
struct ProgramRun {
    int status = -1;
    std::string output;
};

// Standard error is thrown away, so output holds only what the command prints on standard output.
// If the pipe can't be opened, the test is marked as failed and the status stays -1.
ProgramRun run(const std::string& command) {
    ProgramRun result;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return result;
    }
    char buffer[4096];
    while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) {
        result.output.append(buffer, got);
    }
    // pclose waits for the command to end. One killed by a signal gives -1, which matches none of
    // the statuses the tests expect, so a crash isn't taken for a refusal.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Keeps spaces and other special characters from the shell. The path must not contain a single
// quote, which would end the quoting.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// A final newline adds no empty line: "a\nb\n" gives two entries, so the count equals the number
// of JSON objects printed.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Each line of output parsed by Python's json module, as one object per line:
// per object its "valid" and, per target, its elements with data and its
// empty elements counted ("True 2+0 1+0"). A line that is not a JSON object
// fails the test.
std::vector<std::string> parsedJsonLines(const testing::TemporaryDirectory& directory,
                                         const std::string& output) {
    constexpr std::string_view kParser =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    report = json.loads(line)\n"
        "    assert isinstance(report, dict)\n"
        "    print(report['valid'], *('%d+%d' % (len(target['elements']), "
        "target['empty_elements']) for target in report['targets']))\n";
    const auto parser = directory.write("parse_json_lines.py", {kParser.begin(), kParser.end()});
    const auto lines = directory.write("output.json", {output.begin(), output.end()});
    const ProgramRun parsed = run("python3 " + quoted(parser) + " " + quoted(lines));
    EXPECT_EQ(parsed.status, 0) << "not one JSON object per line:\n" << output;
    return linesOf(parsed.output);
}

class DfuInfoToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        good_ = directory_.write("good.dfu", testing::bytesOf(samples_.twoTargetFile()));
        std::vector<std::uint8_t> damaged = testing::bytesOf(samples_.twoTargetFile());
        // One flipped bit without a new CRC, so the suffix can still be read but the checksum no
        // longer matches.
        damaged[700] ^= 1;
        damaged_ = directory_.write("damaged.dfu", damaged);
        // Five bytes are fewer than the 16 of a suffix, so not even the vendor and product can be
        // read.
        truncated_ = directory_.write("truncated.dfu", {'D', 'f', 'u', 'S', 'e'});
    }

    // sha256sum's digest of the bytes, written to a file of their own.
    std::string sha256sumOf(std::span<const std::uint8_t> bytes) {
        const auto path = directory_.write("element.bin", {bytes.begin(), bytes.end()});
        // sha256sum prints 64 hex digits and then the file name. It has finished before this
        // returns, so the next call can reuse the same file.
        return run("sha256sum " + quoted(path)).output.substr(0, 64);
    }

    const std::string tool_ = TAVIK_DFU_INFO;
    testing::SampleImages samples_;
    testing::TemporaryDirectory directory_;
    std::filesystem::path good_, damaged_, truncated_;
};

TEST_F(DfuInfoToolTest, PrintsOneJsonObjectPerFileAndFailsOnAnyInvalidFile) {
    const ProgramRun result =
        run(tool_ + " --json " + quoted(good_) + " " + quoted(damaged_) + " " + quoted(truncated_));
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = linesOf(result.output);
    ASSERT_EQ(lines.size(), 3u) << result.output;
    EXPECT_EQ(parsedJsonLines(directory_, result.output),
              (std::vector<std::string>{"True 2+0 1+0", "False", "False"}));

    const DfuseFile file = samples_.twoTargetFile();
    const auto& elements0 = file.images[0].elements;
    const std::string expectedGood =
        "{\"file\": \"" + good_.string() +
        "\", \"valid\": true, \"error\": null, \"vendor\": 1155, \"product\": 57105, "
        "\"device\": 8704, \"crc_ok\": true, \"targets\": ["
        "{\"alternate\": 0, \"named\": true, \"name\": \"Internal Flash\", \"elements\": ["
        "{\"address\": 134217728, \"size\": 300, \"sha256\": \"" +
        sha256sumOf(elements0[0].bytes) +
        "\"}, {\"address\": 134234112, \"size\": 40, \"sha256\": \"" +
        sha256sumOf(elements0[1].bytes) +
        "\"}], \"empty_elements\": 0}, {\"alternate\": 1, \"named\": false, \"name\": \"\", "
        "\"elements\": [{\"address\": 2415919104, \"size\": 1000, \"sha256\": \"" +
        sha256sumOf(file.images[1].elements[0].bytes) + "\"}], \"empty_elements\": 0}]}";
    EXPECT_EQ(lines[0], expectedGood);

    EXPECT_NE(lines[1].find("\"valid\": false, \"error\": \"at byte 1935: the stored CRC"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find("\"vendor\": 1155, \"product\": 57105, \"device\": 8704, "
                            "\"crc_ok\": false, \"targets\": []}"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("\"error\": \"at byte 0: the file is 5 bytes long, shorter than a DFU "
                            "suffix (16 bytes)\", \"vendor\": null, \"product\": null, "
                            "\"device\": null, \"crc_ok\": null, \"targets\": []}"),
              std::string::npos)
        << lines[2];
}

TEST_F(DfuInfoToolTest, ReportsAGoodFileInWordsAndSucceeds) {
    const ProgramRun result = run(tool_ + " " + quoted(good_));
    EXPECT_EQ(result.status, 0);
    for (const char* words :
         {": valid\n", "vendor 0x0483, product 0xDF11, device 0x2200, CRC good",
          "target 0: alternate setting 0, name \"Internal Flash\", 2 element(s)",
          "element 1: address 0x08004000, size 40 bytes", "target 1: alternate setting 1, unnamed",
          "element 0: address 0x90000000, size 1000 bytes"}) {
        EXPECT_NE(result.output.find(words), std::string::npos) << words << "\n" << result.output;
    }
}

// Empty elements, which the reader counts and does not keep, show in words
// as one line per run, in their places, and in JSON as a count per target.
TEST_F(DfuInfoToolTest, EmptyElementsShowAsRunsInWordsAndAsACountInJson) {
    const DfuseElement data = samples_.element(0x90000000, 4);
    const auto path = directory_.write(
        "empties.dfu",
        testing::bytesOf({0x0483,
                          0xDF11,
                          0x2200,
                          {samples_.image(1, "",
                                          {samples_.element(0, 0), data, samples_.element(0, 0),
                                           samples_.element(0, 0)}),
                           samples_.image(0, "", {samples_.element(0x08000000, 0)})}}));
    const ProgramRun words = run(tool_ + " " + quoted(path));
    EXPECT_EQ(words.status, 0);
    const std::vector<std::string> lines = linesOf(words.output);
    const std::vector<std::string> targets(lines.begin() + std::min<std::size_t>(2, lines.size()),
                                           lines.end());
    EXPECT_EQ(targets, (std::vector<std::string>{
                           "  target 0: alternate setting 1, unnamed, 4 element(s)",
                           "    element 0: empty",
                           "    element 1: address 0x90000000, size 4 bytes",
                           "    elements 2 to 3: empty",
                           "  target 1: alternate setting 0, unnamed, 1 element(s)",
                           "    element 0: empty",
                       }))
        << words.output;

    const ProgramRun json = run(tool_ + " --json " + quoted(path));
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(parsedJsonLines(directory_, json.output), std::vector<std::string>{"True 1+3 0+1"});
    EXPECT_NE(json.output.find("\"elements\": [{\"address\": 2415919104, \"size\": 4, "
                               "\"sha256\": \"" +
                               sha256sumOf(data.bytes) +
                               "\"}], \"empty_elements\": 3}, {\"alternate\": 0, "
                               "\"named\": false, \"name\": \"\", \"elements\": [], "
                               "\"empty_elements\": 1}]}\n"),
              std::string::npos)
        << json.output;
}

// A target of more elements than a reader of the words wants to see: the
// first lines list them, one line sums up the rest, and the JSON lists each.
TEST_F(DfuInfoToolTest, ALongListOfElementsEndsInOneLineForTheRestButJsonHasEach) {
    constexpr std::size_t kListed = dfu_info::kListedElementLines;
    std::vector<DfuseElement> elements;
    for (std::uint32_t i = 0; i + 1 < kListed; ++i) {
        elements.push_back(samples_.element(0x90000000 + i, 1));
    }
    elements.push_back(samples_.element(0, 0));
    for (std::uint32_t i = 0; i < 3; ++i) {
        elements.push_back(samples_.element(0x90010000 + i, 1));
    }
    elements.push_back(samples_.element(0, 0));
    elements.push_back(samples_.element(0, 0));
    const auto path = directory_.write(
        "many.dfu",
        testing::bytesOf({0x0483, 0xDF11, 0x2200, {samples_.image(1, "", std::move(elements))}}));

    const ProgramRun words = run(tool_ + " " + quoted(path));
    EXPECT_EQ(words.status, 0);
    const std::vector<std::string> lines = linesOf(words.output);
    // The file's line, the suffix's, the target's, then those of its elements.
    ASSERT_EQ(lines.size(), 3 + kListed + 2) << words.output;
    EXPECT_EQ(lines[2], "  target 0: alternate setting 1, unnamed, " + std::to_string(kListed + 5) +
                            " element(s)");
    EXPECT_EQ(lines[3], "    element 0: address 0x90000000, size 1 bytes");
    EXPECT_EQ(lines[2 + kListed], "    element " + std::to_string(kListed - 1) + ": empty");
    EXPECT_EQ(lines[3 + kListed],
              "    element " + std::to_string(kListed) + ": address 0x90010000, size 1 bytes");
    EXPECT_EQ(lines[4 + kListed], "    elements " + std::to_string(kListed + 1) + " to " +
                                      std::to_string(kListed + 4) +
                                      " not listed: 2 bytes in 2 elements from 0x90010001 to "
                                      "0x90010002, and 2 empty elements");

    const ProgramRun json = run(tool_ + " --json " + quoted(path));
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(parsedJsonLines(directory_, json.output),
              std::vector<std::string>{"True " + std::to_string(kListed + 2) + "+3"});
}

// Standard output that takes nothing, a full disk or a closed output: a
// report (or the help) cut short cannot pass for a whole one, so the exit
// status says so and one line on standard error says why.
TEST_F(DfuInfoToolTest, AReportThatCannotBeWrittenFailsWithOneLineOnStandardError) {
    struct Case {
        const char* name;
        std::string redirection;
        std::string why;
    };
    const Case cases[] = {
        {"a full disk", ">/dev/full", "No space left on device"},
        {"a closed output", ">&-", "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        for (const char* option : {"", "--json ", "--help "}) {
            SCOPED_TRACE(std::string(c.name) + " " + option);
            // Standard error goes where standard output would, for run() to read.
            const ProgramRun result = run("(" + tool_ + " " + option + quoted(good_) + " " +
                                          c.redirection + " 2>&3) 3>&1");
            EXPECT_EQ(result.status, 3);
            EXPECT_EQ(result.output,
                      "tavik-dfu-info: cannot write to standard output: " + c.why + "\n");
        }
    }
}

TEST_F(DfuInfoToolTest, MissingFileIsInvalidAndMisuseIsAUsageError) {
    const ProgramRun missing = run(tool_ + " --json " + quoted(directory_.path() / "none.dfu"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("\"valid\": false, \"error\": \"cannot open the file"),
              std::string::npos)
        << missing.output;

    // No arguments, an option without a file, and a misspelt option with a good file. The last
    // must not be skipped over in favour of the file.
    for (const std::string& arguments :
         std::vector<std::string>{"", "--json", "--jsno " + quoted(good_)}) {
        const ProgramRun misuse = run(tool_ + " " + arguments);
        EXPECT_EQ(misuse.status, 2) << arguments;
        EXPECT_EQ(misuse.output, "") << arguments;
    }
}

// A name may hold anything: a newline and a forged "valid" line, an escape
// sequence that retitles or clears the terminal, a C1 control in UTF-8 or as
// a Latin-1 byte. The report shows each escaped on its own line, with no
// control byte left but the lines' ends, and the JSON stays one valid line.
TEST_F(DfuInfoToolTest, HostileNamesStayOnTheirLinesInWordsAndInJson) {
    struct Case {
        const char* name;
        std::string file;
        std::string target;
        std::string fileInWords;
        std::string targetInWords;
        std::string targetInJson;
    };
    const Case cases[] = {
        {"newline and forged lines", "a\nb.dfu: valid.dfu",
         "\x1b]0;owned\x07\n  target 1: alternate setting 0, name \"ok\"", "a\\nb.dfu: valid.dfu",
         "\\x1b]0;owned\\x07\\n  target 1: alternate setting 0, name \"ok\"",
         "\\u001b]0;owned\\u0007\\u000a  target 1: alternate setting 0, name \\\"ok\\\""},
        {"clear screen and C1 in UTF-8", "\x1b[2J\x1b[H.dfu",
         "\xc2\x9b"
         "31mRED",
         "\\x1b[2J\\x1b[H.dfu", "\\u009b31mRED", "\\u009b31mRED"},
        {"C1 as a Latin-1 byte", "caf\xe9\x9b.dfu",
         "\x9b"
         "2J",
         "caf\xe9\\x9b.dfu", "\\x9b2J", "\\ufffd2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = directory_.write(
            c.file,
            testing::bytesOf({0x0483,
                              0xDF11,
                              0x2200,
                              {samples_.image(1, c.target, {samples_.element(0x90000000, 10)})}}));
        const std::string folder = directory_.path().string() + "/";

        const ProgramRun words = run(tool_ + " " + quoted(path));
        EXPECT_EQ(words.status, 0);
        const std::vector<std::string> lines = linesOf(words.output);
        ASSERT_EQ(lines.size(), 4u) << words.output;
        EXPECT_EQ(lines[0], folder + c.fileInWords + ": valid");
        EXPECT_EQ(lines[2], "  target 0: alternate setting 1, name \"" + c.targetInWords +
                                "\", 1 element(s)");

        const ProgramRun json = run(tool_ + " --json " + quoted(path));
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(parsedJsonLines(directory_, json.output), std::vector<std::string>{"True 1+0"});
        EXPECT_NE(json.output.find("\"name\": \"" + c.targetInJson + "\", \"elements\""),
                  std::string::npos)
            << json.output;

        for (const std::string& output : {words.output, json.output}) {
            for (const char character : output) {
                const auto byte = static_cast<unsigned char>(character);
                EXPECT_TRUE(byte == '\n' ||
                            (byte >= 0x20 && byte != 0x7F && !(byte >= 0x80 && byte <= 0x9F)))
                    << "control byte " << static_cast<int>(byte) << " in " << output;
            }
        }
    }
}

TEST(Sha256Test, MatchesSha256sumAcrossPaddingBoundaries) {
    testing::TemporaryDirectory directory;
    // Padding adds at least 9 bytes and fills up blocks of 64. 55 bytes just fit one block (55 + 9
    // = 64) and 56 need a second; 119 just fit two and 120 need a third.
    for (const std::size_t size : {0, 3, 55, 56, 63, 64, 65, 119, 120, 1000}) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
        }
        const auto path = directory.write("bytes.bin", bytes);
        const std::string expected = run("sha256sum " + quoted(path)).output.substr(0, 64);
        EXPECT_EQ(dfu_info::hexOf(dfu_info::sha256(bytes)), expected) << size << " bytes";
    }
}

TEST_F(DfuInfoToolTest, DfuUtilsSuffixCheckerAgreesWithOurFiles) {
    const std::string checker = DFU_SUFFIX;
    if (checker.empty()) {
        GTEST_SKIP() << "dfu-suffix (package dfu-util) is not installed";
    }
    // This check also shows that the checker runs at all. Without it, the one below would pass on
    // a command that can't be started.
    EXPECT_EQ(run(checker + " -c " + quoted(good_)).status, 0);
    EXPECT_NE(run(checker + " -c " + quoted(damaged_)).status, 0);
}

}  // namespace
}  // namespace dfuse
