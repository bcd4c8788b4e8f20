// tavik-dfu-info run as a user runs it: its JSON lines and exit status for good,
// damaged and missing files and for misuse; hostile file and target names kept
// to their lines; its SHA-256 against sha256sum; and dfu-util's own suffix
// checker agreeing with the files our writer makes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sample_dfuse_files.h"
#include "sha256.h"

namespace dfuse {
namespace {

struct ProgramRun {
    int status = -1;
    std::string output;
};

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
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class DfuInfoToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        good_ = directory_.write("good.dfu", testing::bytesOf(samples_.twoTargetFile()));
        std::vector<std::uint8_t> damaged = testing::bytesOf(samples_.twoTargetFile());
        damaged[700] ^= 1;
        damaged_ = directory_.write("damaged.dfu", damaged);
        truncated_ = directory_.write("truncated.dfu", {'D', 'f', 'u', 'S', 'e'});
    }

    // sha256sum's digest of the bytes, written to a file of their own.
    std::string sha256sumOf(std::span<const std::uint8_t> bytes) {
        const auto path = directory_.write("element.bin", {bytes.begin(), bytes.end()});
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
        "\"}]}, {\"alternate\": 1, \"named\": false, \"name\": \"\", \"elements\": ["
        "{\"address\": 2415919104, \"size\": 1000, \"sha256\": \"" +
        sha256sumOf(file.images[1].elements[0].bytes) + "\"}]}]}";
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

TEST_F(DfuInfoToolTest, MissingFileIsInvalidAndMisuseIsAUsageError) {
    const ProgramRun missing = run(tool_ + " --json " + quoted(directory_.path() / "none.dfu"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("\"valid\": false, \"error\": \"cannot open the file"),
              std::string::npos)
        << missing.output;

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
        ASSERT_EQ(linesOf(json.output).size(), 1u) << json.output;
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
    EXPECT_EQ(run(checker + " -c " + quoted(good_)).status, 0);
    EXPECT_NE(run(checker + " -c " + quoted(damaged_)).status, 0);
}

}  // namespace
}  // namespace dfuse
