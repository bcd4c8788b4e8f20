// tavik-dfu-info run as a user runs it: its JSON lines and exit status for good,
// damaged and missing files and for misuse; its SHA-256 against sha256sum; and
// dfu-util's own suffix checker agreeing with the files our writer makes.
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
    // One invalid file is enough for status 1, yet the good file before it must still be reported
    // in full.
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = linesOf(result.output);
    ASSERT_EQ(lines.size(), 3u) << result.output;

    // Built afresh, so this relies on samples_ giving the same bytes as it did in SetUp.
    const DfuseFile file = samples_.twoTargetFile();
    const auto& elements0 = file.images[0].elements;
    // JSON has no hexadecimal numbers, so the values are decimal: 1155 is 0x0483, 57105 is 0xDF11,
    // 134234112 is 0x08004000 and 2415919104 is 0x90000000.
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

    // The file is 1939 bytes long and the CRC is its last four, hence byte 1935.
    EXPECT_NE(lines[1].find("\"valid\": false, \"error\": \"at byte 1935: the stored CRC"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find("\"vendor\": 1155, \"product\": 57105, \"device\": 8704, "
                            "\"crc_ok\": false, \"targets\": []}"),
              std::string::npos)
        << lines[1];
    // Fields that could not be read are null, whereas the damaged file above still shows its ids
    // and a false crc_ok.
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

    // No arguments, an option without a file, and a misspelt option with a good file. The last
    // must not be skipped over in favour of the file.
    for (const std::string& arguments :
         std::vector<std::string>{"", "--json", "--jsno " + quoted(good_)}) {
        const ProgramRun misuse = run(tool_ + " " + arguments);
        EXPECT_EQ(misuse.status, 2) << arguments;
        EXPECT_EQ(misuse.output, "") << arguments;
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
