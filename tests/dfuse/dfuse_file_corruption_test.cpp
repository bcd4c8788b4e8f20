// Every kind of damage to a good DfuSe file must be refused, naming the byte
// where the fault lies. Damage inside the file is "resealed" (the prefix's
// size and the CRC made to match again) so that the structural checks, not
// the CRC, have to find it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "dfuse/dfu_crc.h"
#include "dfuse/dfuse_file_reader.h"
#include "sample_dfuse_files.h"

namespace dfuse {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The good file: two targets, laid out as follows.
//   0 prefix | 11 target 0 prefix | 285 element 0 header | 293 its 300 bytes
//   | 593 element 1 header | 601 its 40 bytes | 641 target 1 prefix
//   | 915 element header | 923 its 1000 bytes | 1923 suffix | 1939 end
Bytes goodFile() {
    // The offsets in the table below rest on the sample's element sizes of 300, 40 and 1000 bytes;
    // changing one of them moves everything behind it. The file is built anew on each call, so a
    // caller can damage its copy freely.
    testing::SampleImages samples;
    return testing::bytesOf(samples.twoTargetFile());
}

// Writes the low byte first, as the file's fields are stored: 1924 is 0x0784 and becomes 84 07 00
// 00. The four bytes from `at` must lie within the vector.
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Has to be the last step after other changes, since the CRC covers everything before its own four
// bytes.
void fixCrc(Bytes& bytes) {
    putU32(bytes, bytes.size() - 4, dfuCrc(std::span(bytes).first(bytes.size() - 4)));
}

// Cuts the images at `length` and puts the suffix back, with the prefix's
// size and the CRC made to match.
Bytes truncatedAndResealed(std::size_t length) {
    Bytes bytes = goodFile();
    // Copied before the resize, which cuts it off the end.
    const Bytes suffix(bytes.end() - 16, bytes.end());
    bytes.resize(length);
    bytes.insert(bytes.end(), suffix.begin(), suffix.end());
    // The size field is bytes 6 to 9, so a shorter cut has no room for it. The size leaves out the
    // suffix: cutting at 593 gives a file of 609 bytes whose prefix says 593.
    if (length >= 10) {
        putU32(bytes, 6, static_cast<std::uint32_t>(length));
    }
    fixCrc(bytes);
    return bytes;
}

// Resealing renews only the CRC, not the prefix's size. That is enough for changes that overwrite
// bytes and leave the length as it was.
Bytes changed(const std::function<void(Bytes&)>& change, bool reseal) {
    Bytes bytes = goodFile();
    change(bytes);
    if (reseal) {
        fixCrc(bytes);
    }
    return bytes;
}

Bytes resealed(const std::function<void(Bytes&)>& change) {
    return changed(change, true);
}
// Leaves the old CRC in place, for damage the CRC must catch. It also serves for suffix faults
// that have to be reported ahead of the CRC: the changed signature must be named at 1931, not as a
// mismatch at 1935.
Bytes unsealed(const std::function<void(Bytes&)>& change) {
    return changed(change, false);
}

// What is left has no suffix, but the reader still takes the last 16 bytes for one and looks for
// its signature 8 bytes before the end. Cut at 285, the error is therefore at 277; below 16 bytes
// the file is refused at byte 0.
Bytes truncated(std::size_t length) {
    Bytes bytes = goodFile();
    bytes.resize(length);
    return bytes;
}

struct Corruption {
    std::string name;
    // Called inside the test, so the table holds recipes and not whole files.
    std::function<Bytes()> make;
    std::size_t offset;        // where the error must point
    std::string wordsInError;  // what it must say
};

// GoogleTest finds this overload by the argument's namespace and uses it to print the parameter,
// so a failure shows the case's name instead of raw bytes.
void PrintTo(const Corruption& corruption, std::ostream* out) {
    *out << corruption.name;
}

// Offsets point at the field that is wrong, and the numbers follow from the layout. Target 0's
// elements take 8 + 300 + 8 + 40 = 356 bytes. A size of 308 ends right after the first element, so
// the header at 593 doesn't fit. An element one byte longer makes the next header start at 293 +
// 301 = 594, which puts its size field at 598. 0xFFFFFFF8 plus the 8-byte header is exactly 2^32,
// so a 32-bit sum would wrap to 0 and seem to fit.
const Corruption kCorruptions[] = {
    // Plain truncation leaves no suffix.
    {"Empty", [] { return truncated(0); }, 0, "shorter than a DFU suffix"},
    {"TruncatedAfterPrefix", [] { return truncated(11); }, 0, "shorter than a DFU suffix"},
    {"TruncatedAfterTargetPrefix", [] { return truncated(285); }, 277, "\"UFD\" is missing"},
    {"TruncatedAfterTarget", [] { return truncated(641); }, 633, "\"UFD\" is missing"},
    {"TruncatedBeforeSuffix", [] { return truncated(1923); }, 1915, "\"UFD\" is missing"},
    {"LastByteMissing", [] { return truncated(1938); }, 1930, "\"UFD\" is missing"},
    // Truncation with a good suffix put back.
    {"ResealedInsidePrefix", [] { return truncatedAndResealed(10); }, 0,
     "too short for a DfuSe prefix"},
    {"ResealedAfterPrefix", [] { return truncatedAndResealed(11); }, 11, "target 0 of 2"},
    {"ResealedInsideTargetPrefix", [] { return truncatedAndResealed(200); }, 11, "runs past"},
    {"ResealedAfterTargetPrefix", [] { return truncatedAndResealed(285); }, 277,
     "elements take 356 bytes"},
    {"ResealedAfterFirstElement", [] { return truncatedAndResealed(593); }, 277,
     "elements take 356 bytes"},
    {"ResealedAfterFirstTarget", [] { return truncatedAndResealed(641); }, 641, "target 1 of 2"},
    {"ResealedInsideLastElement", [] { return truncatedAndResealed(1000); }, 907,
     "elements take 1008 bytes"},
    // Signatures and versions.
    {"PrefixSignature", [] { return resealed([](Bytes& b) { b[4] = 'f'; }); }, 0, "\"DfuSe\""},
    {"PrefixVersion", [] { return resealed([](Bytes& b) { b[5] = 2; }); }, 5, "version is 2"},
    {"FirstTargetSignature", [] { return resealed([](Bytes& b) { b[11] = 't'; }); }, 11,
     "\"Target\""},
    {"SecondTargetSignature", [] { return resealed([](Bytes& b) { b[646] = 'X'; }); }, 641,
     "target 1"},
    {"SuffixSignature", [] { return unsealed([](Bytes& b) { b[1931] = 'D'; }); }, 1931, "\"UFD\""},
    {"DfuVersion",
     [] {
         // The version is stored low byte first, so these two bytes read as 0x0001. With the CRC
         // renewed, the version is the only fault left.
         return resealed([](Bytes& b) {
             b[1929] = 0x01;
             b[1930] = 0x00;
         });
     },
     1929, "0x011A"},
    {"SuffixLengthLarger", [] { return unsealed([](Bytes& b) { b[1934] = 17; }); }, 1934,
     "17 bytes long"},
    {"SuffixLengthSmaller", [] { return resealed([](Bytes& b) { b[1934] = 15; }); }, 1934,
     "15 bytes long"},
    // Counts and sizes.
    {"PrefixSizeTooLarge", [] { return resealed([](Bytes& b) { putU32(b, 6, 1924); }); }, 6,
     "1924"},
    {"TargetCountTooLarge", [] { return resealed([](Bytes& b) { b[10] = 3; }); }, 1923,
     "target 2 of 3"},
    {"TargetCountTooSmall", [] { return resealed([](Bytes& b) { b[10] = 1; }); }, 641,
     "1282 bytes after"},
    {"TargetSizeHuge", [] { return resealed([](Bytes& b) { putU32(b, 277, 0xFFFFFFFF); }); }, 277,
     "4294967295"},
    {"TargetSizeTooSmall", [] { return resealed([](Bytes& b) { putU32(b, 277, 308); }); }, 593,
     "header runs past"},
    {"ElementCountHuge", [] { return resealed([](Bytes& b) { putU32(b, 281, 0xFFFFFFFF); }); }, 281,
     "4294967295 elements"},
    {"ElementCountOneMore", [] { return resealed([](Bytes& b) { putU32(b, 281, 3); }); }, 641,
     "element 2"},
    {"ElementCountOneLess", [] { return resealed([](Bytes& b) { putU32(b, 281, 1); }); }, 593,
     "ends at byte 641"},
    {"ElementSizeHuge", [] { return resealed([](Bytes& b) { putU32(b, 289, 0xFFFFFFF8); }); }, 289,
     "4294967288 bytes"},
    {"ElementSizeOneMore", [] { return resealed([](Bytes& b) { putU32(b, 289, 301); }); }, 598,
     "bytes are left in the target"},
    {"LastElementSizeOneMore", [] { return resealed([](Bytes& b) { putU32(b, 919, 1001); }); }, 919,
     "1001 bytes"},
    // The CRC.
    {"DataByteFlipped", [] { return unsealed([](Bytes& b) { b[700] ^= 0x01; }); }, 1935, "CRC"},
    {"StoredCrcFlipped", [] { return unsealed([](Bytes& b) { b[1938] ^= 0x80; }); }, 1935, "CRC"},
    {"VendorIdChanged", [] { return unsealed([](Bytes& b) { b[1927] ^= 0xFF; }); }, 1935, "CRC"},
};

class DfuseCorruptionTest : public ::testing::TestWithParam<Corruption> {};

TEST_P(DfuseCorruptionTest, IsRefusedAtTheFaultyByte) {
    const Bytes bytes = GetParam().make();
    const DfuseReading reading = readDfuseFile(bytes);
    EXPECT_FALSE(reading.file);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The colon ends the number, so byte 19 can't pass for byte 1923.
    EXPECT_EQ(reading.error.rfind("at byte " + std::to_string(GetParam().offset) + ": ", 0), 0u)
        << reading.error;
    EXPECT_NE(reading.error.find(GetParam().wordsInError), std::string::npos) << reading.error;
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Corruptions, DfuseCorruptionTest, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return info.param.name; });

TEST(DfuseReaderTest, TheGoodFileReadsAndTheSuffixIsKeptForABadOne) {
    EXPECT_TRUE(readDfuseFile(goodFile()).file) << readDfuseFile(goodFile()).error;

    // Byte 700 lies in the second target's prefix, away from the suffix, so the ids there are
    // intact and can be reported although the file is refused.
    const Bytes damaged = unsealed([](Bytes& b) { b[700] ^= 0x01; });
    const DfuseReading reading = readDfuseFile(damaged);
    // Must stop the test if the suffix is absent, because the lines below dereference it.
    ASSERT_TRUE(reading.suffix);
    EXPECT_EQ(reading.suffix->vendorId, 0x0483);
    EXPECT_EQ(reading.suffix->productId, 0xDF11);
    EXPECT_EQ(reading.suffix->bcdDevice, 0x2200);
    EXPECT_FALSE(reading.suffix->crcMatches());
}

TEST(DfuseReaderTest, LoadingNamesFilesThatCannotBeRead) {
    testing::TemporaryDirectory directory;
    EXPECT_NE(loadDfuseFile(directory.path() / "missing.dfu").error.find("cannot open"),
              std::string::npos);
    // The directory itself exists and may well be opened, so it needs an error of its own,
    // different from that of a missing file.
    EXPECT_EQ(loadDfuseFile(directory.path()).error, "not a regular file");
    const auto good = directory.write("good.dfu", goodFile());
    EXPECT_TRUE(loadDfuseFile(good).file);
}

// Opening a pipe for reading would wait for a writer that never comes; a pipe
// in a file's place, or a link to one, fails at once instead, as does a
// device file.
TEST(DfuseReaderTest, APipeOrDeviceInTheFilesPlaceFailsAtOnce) {
    using namespace std::chrono_literals;
    testing::TemporaryDirectory directory;
    const std::filesystem::path pipe = directory.path() / "ZORVELANT_K7_DB_1.dfu";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The link checks that the type is judged by what the path leads to, not by the link itself.
    const std::filesystem::path link = directory.path() / "ZORVELANT_K7_DB_2.dfu";
    std::filesystem::create_symlink(pipe, link);
    for (const std::filesystem::path& path : {pipe, link, std::filesystem::path("/dev/null")}) {
        // Loaded on another thread, so that a blocked open shows up as a timeout and doesn't hang
        // the test. The path is captured by reference, which holds because the result is fetched
        // within the same round of the loop.
        auto loading = std::async(std::launch::async, [&path] { return loadDfuseFile(path); });
        if (loading.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "loading " << path << " waits";
            // A writer that comes and goes lets the waiting open go on.
            ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // Without the release above, this would wait for ever on a blocked load. The non-blocking
        // flag there keeps the release itself from getting stuck when no reader is waiting.
        const DfuseReading reading = loading.get();
        EXPECT_FALSE(reading.file) << path;
        EXPECT_EQ(reading.error, "not a regular file") << path;
    }
}

TEST(DfuseReaderTest, LoadsAFileLargerThanAHugePage) {
    testing::SampleImages samples;
    // 3145733 bytes: more than a 2 MiB huge page, and the extra 5 keep the size from being a
    // multiple of any page size, so the tail is tested too.
    const DfuseElement element = samples.element(0x90000000, 3 * 1024 * 1024 + 5);
    testing::TemporaryDirectory directory;
    const auto path = directory.write(
        "large.dfu", testing::bytesOf({0x0483, 0xDF11, 0, {samples.image(1, "", {element})}}));
    const DfuseReading reading = loadDfuseFile(path);
    ASSERT_TRUE(reading.file) << reading.error;
    ASSERT_EQ(reading.file->images.size(), 1u);
    ASSERT_EQ(reading.file->images[0].elements.size(), 1u);
    // Compares the lengths as well as the contents, so a lost tail fails.
    EXPECT_TRUE(std::ranges::equal(reading.file->images[0].elements[0].bytes, element.bytes));
}

}  // namespace
}  // namespace dfuse
