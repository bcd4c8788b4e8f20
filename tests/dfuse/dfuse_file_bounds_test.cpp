// What a DfuSe file may cost to read: elements and targets only as many as
// the file holds, empty elements counted and not kept, a file of nothing but
// them refused for holding no data (sparse files of millions of them, made in
// a moment), a file larger than the ceiling refused before it is read, and
// images that own their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dfuse/dfu_crc.h"
#include "dfuse/dfuse_file_reader.h"
#include "dfuse/little_endian.h"
#include "sample_dfuse_files.h"

namespace dfuse {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The CRC of `count` zero bytes after `crc`, a piece at a time.
std::uint32_t crcOfZeros(std::uint32_t crc, std::uint64_t count) {
    const Bytes zeros(64 * 1024);
    for (std::uint64_t left = count; left > 0;) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, 65536));
        crc = updateDfuCrc(crc, std::span(zeros).first(step));
        left -= step;
    }
    return crc;
}

// What a sparse file's one target holds: `before` empty elements, as a run of
// zeros reads, then, when asked, one element of one byte at 0x90000000, then
// `after` empty elements.
struct SparseShape {
    std::uint64_t before;
    bool oneByte;
    std::uint64_t after;
};

constexpr std::uint8_t kTheByte = 0x5A;

// The runs of empty elements are holes, so the file takes a few KiB on disk
// whatever its size. Its CRC matches.
std::filesystem::path sparseFile(const testing::TemporaryDirectory& directory,
                                 const SparseShape& shape) {
    Bytes middle;
    if (shape.oneByte) {
        appendU32(middle, 0x90000000);
        appendU32(middle, 1);
        middle.push_back(kTheByte);
    }
    const std::uint64_t elementBytes = (shape.before + shape.after) * 8 + middle.size();
    Bytes head{'D', 'f', 'u', 'S', 'e', 1};
    appendU32(head, static_cast<std::uint32_t>(11 + 274 + elementBytes));
    head.push_back(1);
    head.insert(head.end(), {'T', 'a', 'r', 'g', 'e', 't', 1});
    appendU32(head, 0);
    head.resize(head.size() + 255);
    appendU32(head, static_cast<std::uint32_t>(elementBytes));
    appendU32(head, static_cast<std::uint32_t>(shape.before + shape.oneByte + shape.after));
    Bytes suffix;
    appendU16(suffix, 0x2200);
    appendU16(suffix, 0xDF11);
    appendU16(suffix, 0x0483);
    appendU16(suffix, 0x011A);
    suffix.insert(suffix.end(), {'U', 'F', 'D', 16});

    std::uint32_t crc = crcOfZeros(updateDfuCrc(kDfuCrcInitial, head), shape.before * 8);
    crc = crcOfZeros(updateDfuCrc(crc, middle), shape.after * 8);
    crc = updateDfuCrc(crc, suffix);
    appendU32(suffix, crc);

    const std::filesystem::path path = directory.write("sparse.dfu", head);
    const auto append = [&](const Bytes& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    std::filesystem::resize_file(path, head.size() + shape.before * 8);
    append(middle);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + shape.after * 8);
    append(suffix);
    return path;
}

// Empty elements write nothing: the reader counts them per target and keeps
// the others, each with its place in the target; a file of nothing else holds
// no data and is refused for that.
TEST(DfuseReaderBoundsTest, EmptyElementsAreCountedNotKeptAndAFileOfOnlyThemIsRefused) {
    testing::SampleImages s;
    struct Case {
        const char* name;
        DfuseFile file;
        std::string error;  // empty: the file is read
        // Per image, the places of the elements kept and the empty ones counted.
        std::vector<std::pair<std::vector<std::uint32_t>, std::uint32_t>> images;
    };
    const Case cases[] = {
        {"only empty elements",
         {0x0483, 0xDF11, 0, {s.image(1, "", {s.element(0x90000000, 0), s.element(0, 0)})}},
         "the file holds no data: its 2 elements are all empty, with nothing to write",
         {}},
        {"empty elements in two targets",
         {0x0483,
          0xDF11,
          0,
          {s.image(0, "", {s.element(0x08000000, 0)}),
           s.image(1, "", {s.element(0x90000000, 0), s.element(0x90000000, 0)})}},
         "the file holds no data: its 3 elements are all empty, with nothing to write",
         {}},
        {"empty elements beside one byte",
         {0x0483,
          0xDF11,
          0,
          {s.image(1, "", {s.element(0x90000000, 0), s.element(0x90000000, 1)}),
           s.image(0, "", {s.element(0x08000000, 0)})}},
         "",
         {{{1}, 1}, {{}, 1}}},
        {"empty elements between and after data",
         {0x0483,
          0xDF11,
          0,
          {s.image(1, "",
                   {s.element(0x90000000, 4), s.element(0, 0), s.element(0, 0),
                    s.element(0x90001000, 2), s.element(0, 0)})}},
         "",
         {{{0, 3}, 3}}},
        {"no target", {0x0483, 0xDF11, 0, {}}, "", {}},
        {"a target without elements", {0x0483, 0xDF11, 0, {s.image(1, "", {})}}, "", {{{}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DfuseReading reading = readDfuseFile(testing::bytesOf(c.file));
        EXPECT_EQ(reading.error, c.error);
        ASSERT_EQ(reading.file.has_value(), c.error.empty());
        if (reading.file) {
            std::vector<std::pair<std::vector<std::uint32_t>, std::uint32_t>> images;
            for (const DfuseImage& image : reading.file->images) {
                std::vector<std::uint32_t> places;
                for (const DfuseElement& element : image.elements) {
                    EXPECT_FALSE(element.bytes.empty());
                    places.push_back(element.indexInTarget);
                }
                images.emplace_back(places, image.emptyElements);
            }
            EXPECT_EQ(images, c.images);
        }
    }
}

// Sparse files of millions of empty elements, 16 MiB that take a few KiB on
// disk: with no data they are refused; with one byte of data, wherever it
// stands, the reading keeps one element, which holds that byte.
TEST(DfuseReaderBoundsTest, MillionsOfEmptyElementsCostNothingBesideTheDataTheyStandBy) {
    constexpr std::uint64_t kMillions = 2 * 1024 * 1024;
    struct Case {
        const char* name;
        SparseShape shape;
        std::string error;  // empty: the file is read
    };
    const Case cases[] = {
        {"only empty elements",
         {kMillions, false, 0},
         "the file holds no data: its 2097152 elements are all empty, with nothing to write"},
        {"empty elements, then one byte", {kMillions, true, 0}, ""},
        {"one byte, then empty elements", {0, true, kMillions}, ""},
        {"one byte amid empty elements", {kMillions / 2, true, kMillions / 2}, ""},
    };
    testing::TemporaryDirectory directory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DfuseReading reading = loadDfuseFile(sparseFile(directory, c.shape));
        ASSERT_TRUE(reading.suffix);
        EXPECT_TRUE(reading.suffix->crcMatches());
        EXPECT_EQ(reading.error, c.error);
        ASSERT_EQ(reading.file.has_value(), c.error.empty());
        if (!reading.file) {
            continue;
        }
        ASSERT_EQ(reading.file->images.size(), 1u);
        const DfuseImage& image = reading.file->images[0];
        EXPECT_EQ(image.emptyElements, c.shape.before + c.shape.after);
        ASSERT_EQ(image.elements.size(), 1u);
        EXPECT_EQ(image.elements.capacity(), 1u) << "records were made for empty elements";
        EXPECT_EQ(image.elements[0].indexInTarget, c.shape.before);
        EXPECT_EQ(image.elements[0].address, 0x90000000u);
        EXPECT_TRUE(std::ranges::equal(image.elements[0].bytes, Bytes{kTheByte}));
    }
}

// Files of zeros: one the ceiling's size is looked at (its suffix is read,
// and found missing); one a byte larger, or one of 4 GiB, is refused by its
// size alone.
TEST(DfuseReaderBoundsTest, AFileLargerThanTheCeilingIsRefusedBeforeItIsRead) {
    struct Case {
        std::uint64_t size;
        std::string error;
    };
    const Case cases[] = {
        {kLargestDfuseFile, "at byte 536870904: the DFU suffix signature \"UFD\" is missing"},
        {kLargestDfuseFile + 1,
         "the file is 536870913 bytes long, more than the 512 MiB that any device this program "
         "updates can hold"},
        {(std::uint64_t{4} << 30) + 16,
         "the file is 4294967312 bytes long, more than the 512 MiB that any device this program "
         "updates can hold"},
    };
    testing::TemporaryDirectory directory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::filesystem::path path = directory.write("ZORVELANT_K7_DB_1.dfu", {});
        std::filesystem::resize_file(path, c.size);
        const DfuseReading reading = loadDfuseFile(path);
        EXPECT_FALSE(reading.file);
        EXPECT_EQ(reading.error, c.error);
    }
}

// A file rewritten in place while it is read, between two versions of one
// size whose elements hold different amounts of data: each reading gives one
// version whole, or a refusal, and never keeps more bytes than its first
// pass counted (which the sanitizer builds would catch).
TEST(DfuseReaderBoundsTest, AFileRewrittenWhileItIsReadIsReadWholeOrRefused) {
    testing::SampleImages s;
    const Bytes fewer =
        testing::bytesOf({0x0483, 0xDF11, 0, {s.image(1, "", {s.element(0x90000000, 984, 1)})}});
    const Bytes more = testing::bytesOf(
        {0x0483,
         0xDF11,
         0,
         {s.image(1, "", {s.element(0x90000000, 100, 2), s.element(0x90001000, 876, 3)})}});
    ASSERT_EQ(fewer.size(), more.size());
    testing::TemporaryDirectory directory;
    const std::filesystem::path path = directory.write("changing.dfu", fewer);
    std::atomic<bool> reading{true};
    std::thread writer([&] {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        for (bool next = true; reading; next = !next) {
            const Bytes& version = next ? more : fewer;
            file.seekp(0);
            file.write(reinterpret_cast<const char*>(version.data()),
                       static_cast<std::streamsize>(version.size()));
            file.flush();
        }
    });
    for (int attempt = 0; attempt < 3000; ++attempt) {
        const DfuseReading read = loadDfuseFile(path);
        if (!read.file) {
            EXPECT_FALSE(read.error.empty());
            continue;
        }
        const Bytes again = testing::bytesOf(*read.file);
        EXPECT_TRUE(again == fewer || again == more) << "a reading mixed the two versions";
    }
    reading = false;
    writer.join();
}

TEST(DfuseReaderBoundsTest, ImagesKeepTheirBytesApartFromTheBytesRead) {
    testing::SampleImages samples;
    const DfuseFile written = samples.twoTargetFile();
    Bytes bytes = testing::bytesOf(written);
    const DfuseReading reading = readDfuseFile(bytes);
    std::fill(bytes.begin(), bytes.end(), 0xAA);
    ASSERT_TRUE(reading.file) << reading.error;
    ASSERT_EQ(reading.file->images.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& read = reading.file->images[i].elements;
        const auto& expected = written.images[i].elements;
        ASSERT_EQ(read.size(), expected.size());
        for (std::size_t e = 0; e < read.size(); ++e) {
            EXPECT_EQ(read[e].address, expected[e].address);
            EXPECT_TRUE(std::ranges::equal(read[e].bytes, expected[e].bytes));
        }
    }
}

}  // namespace
}  // namespace dfuse
