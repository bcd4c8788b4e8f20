// Writing a DfuSe file and reading it back must give the same images (empty
// elements counted, not kept), and the written bytes must sit where the
// format puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dfuse/dfu_crc.h"
#include "dfuse/dfuse_file_reader.h"
#include "dfuse/dfuse_file_writer.h"
#include "sample_dfuse_files.h"

namespace dfuse {
namespace {

using testing::SampleImages;

// Reads four bytes, lowest first: 00 00 00 08 gives 0x08000000. The top byte is cast before its
// shift because a uint8_t promotes to a signed int, which a value of 0x80 or more moved up by 24
// bits would overflow. Nothing checks the bounds, so the caller must know that at + 4 bytes are
// there.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Flipping every bit of 0xCBF43926 gives the 0x340BC6D9 expected here. As the result carries no
// final inversion, it is also the running state, so the CRC of the first three bytes can go
// straight back in to continue over the other six.
TEST(DfuCrcTest, MatchesTheDfuDefinitionOnTheStandardCheckString) {
    const std::string check = "123456789";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(check.data()), check.size());
    // CRC-32 of the check string is 0xCBF43926; DFU leaves out the final inversion.
    EXPECT_EQ(dfuCrc(bytes), 0x340BC6D9u);
    // Running it in pieces, across the eight-byte steps, gives the same.
    EXPECT_EQ(updateDfuCrc(dfuCrc(bytes.first(3)), bytes.subspan(3)), 0x340BC6D9u);
}

// The file is made by a plain function pointer, so the lambdas in kShapes can't capture anything;
// what they need comes through the SampleImages of the running test.
struct Shape {
    std::string name;
    DfuseFile (*make)(SampleImages&);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shape.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name;
}

const Shape kShapes[] = {
    {"NoTarget",
     [](SampleImages&) {
         // Three different ids, so that a writer or reader that swaps two of them is caught.
         return DfuseFile{1, 2, 3, {}};
     }},
    {"TwoTargetsNamedAndUnnamed", [](SampleImages& s) { return s.twoTargetFile(); }},
    {"TargetWithoutElement",
     [](SampleImages& s) {
         return DfuseFile{0x0483, 0xDF11, 0, {s.image(0, "Empty", {})}};
     }},
    {"EmptyElement",
     [](SampleImages& s) {
         // The empty element stands first, so the one kept must come back with indexInTarget 1,
         // not 0, and emptyElements must be 1.
         return DfuseFile{0x0483,
                          0xDF11,
                          0,
                          {s.image(0, "", {s.element(0x08000000, 0), s.element(0x08001000, 5)})}};
     }},
    {"ManyElementsOutOfAddressOrder",
     [](SampleImages& s) {
         std::vector<DfuseElement> elements;
         for (std::uint32_t i = 0; i < 300; ++i) {
             // The sizes run from 0 to 16, and each multiple of 17 from 0 to 289 gives an empty
             // element: 18 are counted and 282 kept. Addresses fall by 0x100 a step, more than the
             // largest size, so no two elements overlap.
             elements.push_back(
                 s.element(0x08100000 - i * 0x100, i % 17, static_cast<std::uint8_t>(i)));
         }
         return DfuseFile{0xFFFF, 0xFFFF, 0xFFFF, {s.image(2, "Many", std::move(elements))}};
     }},
    {"SeveralTargetsSameAlternateAndLongestName",
     [](SampleImages& s) {
         // Two targets share alternate setting 1 and must stay two images in file order. The first
         // name fills all 255 bytes of its field, leaving no room for a terminating zero.
         return DfuseFile{
             0x1234,
             0x5678,
             0x9ABC,
             {s.image(1, std::string(255, 'n'), {s.element(0x90000000, 4096)}),
              s.image(1, "Second", {s.element(0x90010000, 1)}), s.image(0, "", {s.element(0, 3)})}};
     }},
};

class DfuseRoundTripTest : public ::testing::TestWithParam<Shape> {};

TEST_P(DfuseRoundTripTest, ReadsBackWhatWasWritten) {
    SampleImages samples;
    const DfuseFile written = GetParam().make(samples);
    const std::vector<std::uint8_t> bytes = testing::bytesOf(written);

    const DfuseReading reading = readDfuseFile(bytes);
    ASSERT_TRUE(reading.file) << reading.error;
    ASSERT_TRUE(reading.suffix);
    EXPECT_TRUE(reading.suffix->crcMatches());
    const DfuseFile& read = *reading.file;
    EXPECT_EQ(read.vendorId, written.vendorId);
    EXPECT_EQ(read.productId, written.productId);
    EXPECT_EQ(read.bcdDevice, written.bcdDevice);
    ASSERT_EQ(read.images.size(), written.images.size());
    for (std::size_t i = 0; i < read.images.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const DfuseImage& image = read.images[i];
        EXPECT_EQ(image.alternateSetting, written.images[i].alternateSetting);
        EXPECT_EQ(image.named, written.images[i].named);
        EXPECT_EQ(image.name, written.images[i].name);
        // Empty elements come back counted, not kept; the others keep their
        // place in the target.
        std::vector<std::uint32_t> withData;
        const auto& writtenElements = written.images[i].elements;
        // Works out from the written file what the reader should keep: the places of the elements
        // with bytes. For the shape EmptyElement that is {1}, which leaves 2 - 1 = 1 empty
        // element.
        for (std::uint32_t e = 0; e < writtenElements.size(); ++e) {
            if (!writtenElements[e].bytes.empty()) {
                withData.push_back(e);
            }
        }
        EXPECT_EQ(image.emptyElements, writtenElements.size() - withData.size());
        ASSERT_EQ(image.elements.size(), withData.size());
        for (std::size_t e = 0; e < image.elements.size(); ++e) {
            const DfuseElement& expected = writtenElements[withData[e]];
            EXPECT_EQ(image.elements[e].indexInTarget, withData[e]);
            EXPECT_EQ(image.elements[e].address, expected.address);
            EXPECT_TRUE(std::ranges::equal(image.elements[e].bytes, expected.bytes))
                << "element " << withData[e];
        }
    }
}

// The generator turns each shape's name into the end of a test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, DfuseRoundTripTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return info.param.name; });

// The offsets follow from the sizes: 11 bytes of file prefix, 274 of target prefix (11 to 284), 8
// of element header (285 to 292), 3 of data (293 to 295), then the 16-byte suffix from 296, 312
// bytes in all.
TEST(DfuseWriterTest, PutsEveryFieldWhereTheFormatSays) {
    SampleImages samples;
    const DfuseFile file{
        0x0483, 0xDF11, 0x2200, {samples.image(7, "Flash", {samples.element(0x08000000, 3)})}};
    const std::vector<std::uint8_t> bytes = testing::bytesOf(file);

    // Fatal on purpose: the reads below use fixed offsets without bounds checks.
    ASSERT_EQ(bytes.size(), 11u + 274 + 8 + 3 + 16);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "DfuSe");
    EXPECT_EQ(bytes[5], 1);
    EXPECT_EQ(u32At(bytes, 6), bytes.size() - 16);  // everything before the suffix
    EXPECT_EQ(bytes[10], 1);                        // target count
    EXPECT_EQ(std::string(bytes.begin() + 11, bytes.begin() + 17), "Target");
    EXPECT_EQ(bytes[17], 7);          // alternate setting
    EXPECT_EQ(u32At(bytes, 18), 1u);  // named
    // Stops at the first zero after the name, which is there because "Flash" is shorter than its
    // 255-byte field. A name of full length would read on into the size at 277.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[22])), "Flash");
    EXPECT_EQ(u32At(bytes, 277), 8u + 3);       // size of the elements
    EXPECT_EQ(u32At(bytes, 281), 1u);           // element count
    EXPECT_EQ(u32At(bytes, 285), 0x08000000u);  // element address
    EXPECT_EQ(u32At(bytes, 289), 3u);           // element size
    const std::size_t suffix = bytes.size() - 16;
    EXPECT_EQ(bytes[suffix + 0] | bytes[suffix + 1] << 8, 0x2200);  // bcdDevice
    EXPECT_EQ(bytes[suffix + 2] | bytes[suffix + 3] << 8, 0xDF11);  // idProduct
    EXPECT_EQ(bytes[suffix + 4] | bytes[suffix + 5] << 8, 0x0483);  // idVendor
    EXPECT_EQ(bytes[suffix + 6] | bytes[suffix + 7] << 8, 0x011A);  // bcdDFU
    EXPECT_EQ(std::string(bytes.begin() + suffix + 8, bytes.begin() + suffix + 11), "UFD");
    EXPECT_EQ(bytes[suffix + 11], 16);
    // The CRC covers all that stands before it, including the first 12 bytes of the suffix, here
    // bytes 0 to 307.
    EXPECT_EQ(u32At(bytes, suffix + 12), dfuCrc(std::span(bytes).first(suffix + 12)));
}

// Each value is one past its field's limit: the target count is a single byte, so 255 at most, and
// the name field has 255 bytes.
TEST(DfuseWriterTest, RefusesWhatTheFieldsCannotHold) {
    SampleImages samples;
    DfuseFile tooMany{0, 0, 0, std::vector<DfuseImage>(256)};
    EXPECT_NE(writeDfuseFile(tooMany).error, "");
    const DfuseFile longName{0, 0, 0, {samples.image(0, std::string(256, 'x'), {})}};
    EXPECT_NE(writeDfuseFile(longName).error, "");
}

}  // namespace
}  // namespace dfuse
