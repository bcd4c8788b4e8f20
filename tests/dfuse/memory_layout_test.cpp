// The memory layout strings that DfuSe devices report, read into mapping
// elements; malformed strings give an element without sectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfuse/mapping_element_contents.h"
#include "dfuse/memory_layout.h"

namespace dfuse {
namespace {

// A plain copy of a sector group's fields with an equality, so that whole lists can be compared in
// one check.
struct Group {
    std::uint32_t address;
    std::uint16_t count;
    std::uint32_t size;
    std::uint8_t access;
    bool operator==(const Group&) const = default;
};

std::vector<Group> groupsOf(const MappingElement& element) {
    std::vector<Group> groups;
    // Named rather than chained into the loop, so that the contents live for as long as their
    // groups are being read.
    const MappingElementContents contents = contentsOf(element);
    for (const SectorGroup& group : contents.sectorGroups()) {
        groups.push_back({group.address, group.count, group.size, group.access});
    }
    return groups;
}

// GoogleTest finds this through the argument's namespace and uses it to show groups that differ.
// The access byte is converted to int because a std::uint8_t would be printed as a character.
std::ostream& operator<<(std::ostream& out, const Group& group) {
    return out << std::hex << "{0x" << group.address << ", " << std::dec << group.count << " * "
               << group.size << ", access " << int{group.access} << "}";
}

struct Layout {
    const char* name;
    std::string text;
    std::string elementName;
    std::vector<Group> groups;
};

// Makes GoogleTest show the layout text as the parameter of a failing test.
void PrintTo(const Layout& layout, std::ostream* out) {
    *out << '"' << layout.text << '"';
}

constexpr std::uint8_t kAll = SectorReadable | SectorErasable | SectorWriteable;

// A group begins where the one before it ends: in the first layout 4 * 16 KiB is 0x10000, which
// puts the 64 KiB sector at 0x08010000 and the next group at 0x08020000. A new address starts the
// count afresh. The letters a to g stand for combinations of read, erase and write, and a blank
// unit means bytes, like B. The last layout ends exactly at 4 GiB, which is still allowed.
const Layout kGoodLayouts[] = {
    {"ThreeSectorSizes",
     "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
     "Internal Flash",
     {{0x08000000, 4, 16384, kAll}, {0x08010000, 1, 65536, kAll}, {0x08020000, 7, 131072, kAll}}},
    {"ManySectors",
     "@SPI Flash  /0x90000000/256*064Kg",
     "SPI Flash",
     {{0x90000000, 256, 65536, kAll}}},
    {"TwoAddresses",
     "@Option Bytes  /0x1FFFC000/01*016 e/0x1FFEC000/01*016 e",
     "Option Bytes",
     {{0x1FFFC000, 1, 16, SectorReadable | SectorWriteable},
      {0x1FFEC000, 1, 16, SectorReadable | SectorWriteable}}},
    {"EveryUnitAndAccessLetter",
     "@RAM /0x20000000/2*512Ba,1*1Mb,1*2Kc,1*1Kd,1*1Kf",
     "RAM",
     {{0x20000000, 2, 512, SectorReadable},
      {0x20000400, 1, 1048576, SectorErasable},
      {0x20100400, 1, 2048, SectorReadable | SectorErasable},
      {0x20100C00, 1, 1024, SectorWriteable},
      {0x20101000, 1, 1024, SectorErasable | SectorWriteable}}},
    // Devices pad their strings with spaces and NULs.
    {"PaddedWithSpacesAndNuls",
     std::string("@Flash /0X0800F000/1*4Kg  \0\0", 29),
     "Flash",
     {{0x0800F000, 1, 4096, kAll}}},
    {"EmptyNameUpToTheLastByte", "@ /0xFFFFF000/1*4Kg", "", {{0xFFFFF000, 1, 4096, kAll}}},
};

class MemoryLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(MemoryLayoutTest, ReadsNameAndSectorGroups) {
    // The alternate setting and the transfer size are not in the text; they come in as arguments
    // and must reach the element unchanged.
    const MappingElement element = parseMemoryLayout(3, GetParam().text, 2048);
    EXPECT_EQ(alternateSettingOf(element), 3);
    EXPECT_EQ(transferSizeOf(element), 2048);
    const MappingElementContents contents = contentsOf(element);
    EXPECT_EQ(contents.nameView(), GetParam().elementName);
    EXPECT_EQ(groupsOf(element), GetParam().groups);
}

// The names become part of the test names, so they have to be unique within a table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Layouts, MemoryLayoutTest, ::testing::ValuesIn(kGoodLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// One group plus 18 more gives 19. The number has to stay above kMaxSectorGroups, or the case that
// uses it would no longer be malformed.
std::string nineteenGroups() {
    std::string text = "@Many /0x08000000/1*1Kg";
    for (int i = 0; i < 18; ++i) {
        text += ",1*1Kg";
    }
    return text;
}

// Needs no expected groups, since the outcome is the same for the whole table: none.
struct MalformedLayout {
    const char* name;
    std::string text;
};

void PrintTo(const MalformedLayout& layout, std::ostream* out) {
    *out << '"' << layout.text << '"';
}

// One bad part voids the whole string: "TrailingComma" and "SecondAddressWithoutSectors" begin
// with a good group, and even that must not survive. The limits are tried with numbers just as
// telling: 0xFFFFF000 plus 2 * 4 KiB ends at 0x100001000, beyond 32 bits; 5000 MiB is 5242880000
// bytes, more than 4 GiB; and the twenty nines of "HugeCount" do not even fit 64 bits.
const MalformedLayout kMalformedLayouts[] = {
    {"Empty", ""},
    {"AtSignOnly", "@"},
    {"NoAtSign", "Internal Flash  /0x08000000/04*016Kg"},
    {"NameOnly", "@Flash"},
    {"NoSectors", "@Flash /0x08000000"},
    {"EmptySectors", "@Flash /0x08000000/"},
    {"AddressWithout0x", "@Flash /08000000/04*016Kg"},
    {"AddressWithoutDigits", "@Flash /0x/04*016Kg"},
    {"AddressWithNonHexDigit", "@Flash /0x0800000g/04*016Kg"},
    {"AddressPast32Bits", "@Flash /0x100000000/1*1Kg"},
    {"UnknownAccessLetter", "@Flash /0x08000000/04*016Kh"},
    {"UpperCaseAccessLetter", "@Flash /0x08000000/04*016KG"},
    {"UnknownUnit", "@Flash /0x08000000/04*016Xg"},
    {"NoStar", "@Flash /0x08000000/04016Kg"},
    {"NoCount", "@Flash /0x08000000/*016Kg"},
    {"NoSize", "@Flash /0x08000000/04*Kg"},
    {"ZeroCount", "@Flash /0x08000000/00*016Kg"},
    {"ZeroSize", "@Flash /0x08000000/04*000Kg"},
    {"NegativeCount", "@Flash /0x08000000/-4*016Kg"},
    {"CountOver65535", "@Flash /0x08000000/70000*1Kg"},
    {"TrailingComma", "@Flash /0x08000000/04*016Kg,"},
    {"EmptyGroup", "@Flash /0x08000000/04*016Kg,,01*064Kg"},
    {"TrailingSlash", "@Flash /0x08000000/04*016Kg/"},
    {"SecondAddressWithoutSectors", "@Flash /0x08000000/04*016Kg/0x09000000"},
    {"TrailingCharacter", "@Flash /0x08000000/04*016Kgx"},
    {"PastTheAddressSpace", "@Flash /0xFFFFF000/2*4Kg"},
    {"SectorOver4GiB", "@Flash /0x08000000/1*5000Mg"},
    {"HugeCount", "@Flash /0x08000000/99999999999999999999*1Kg"},
    {"TooManyGroups", nineteenGroups()},
};

class MalformedMemoryLayoutTest : public ::testing::TestWithParam<MalformedLayout> {};

// Malformed text costs the element its sectors only; the alternate setting and transfer size are
// still filled in.
TEST_P(MalformedMemoryLayoutTest, GivesAnElementWithoutSectors) {
    const MappingElement element = parseMemoryLayout(1, GetParam().text, 1024);
    EXPECT_EQ(alternateSettingOf(element), 1);
    EXPECT_EQ(transferSizeOf(element), 1024);
    EXPECT_TRUE(groupsOf(element).empty()) << ::testing::PrintToString(groupsOf(element));
}

INSTANTIATE_TEST_SUITE_P(Layouts, MalformedMemoryLayoutTest, ::testing::ValuesIn(kMalformedLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The name is read even when the address behind it is bad, and loses the space before the slash. A
// name that is too long is cut to kMappingNameSize - 1 characters, which does not count as
// malformed: its one sector group is still there.
TEST(MemoryLayoutNameTest, KeepsTheNameOfAMalformedLayoutAndCutsALongOne) {
    const MappingElementContents malformed =
        contentsOf(parseMemoryLayout(0, "@Flash /0xZZ/1*1Kg", 0));
    EXPECT_EQ(malformed.nameView(), "Flash");
    const std::string longName(100, 'n');
    const MappingElement element = parseMemoryLayout(0, "@" + longName + "/0x08000000/1*1Kg", 0);
    const MappingElementContents contents = contentsOf(element);
    EXPECT_EQ(contents.nameView(), longName.substr(0, kMappingNameSize - 1));
    EXPECT_EQ(groupsOf(element).size(), 1u);
}

// Callers can hand in an element that was never filled. With 0xFF throughout, the name has no
// terminating NUL and the stored group count is far too large, so both views have to stop at the
// size of their arrays.
TEST(MemoryLayoutNameTest, ReadsElementsWhoseBytesWereNeverParsed) {
    MappingElement garbage;
    std::fill(std::begin(garbage.opaque), std::end(garbage.opaque), 0xFF);
    const MappingElementContents contents = contentsOf(garbage);
    EXPECT_EQ(contents.nameView().size(), kMappingNameSize);
    EXPECT_EQ(contents.sectorGroups().size(), kMaxSectorGroups);
}

}  // namespace
}  // namespace dfuse
