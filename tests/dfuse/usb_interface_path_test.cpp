// Names of DFU interfaces: unique per place, unchanged by upper-casing, short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "dfuse/dfuse.h"
#include "dfuse/usb_interface_path.h"

namespace dfuse {
namespace {

// Checks the name built from a bus number, a chain of ports and an interface number, and the
// comparison of two such names. One table-driven loop compares each name with its expected text
// and puts it in a set shared by the whole table, so two places with one name fail. The other
// tests cover the longest name and near-equal pairs.
struct PathCase {
    std::uint8_t bus;
    std::vector<std::uint8_t> ports;
    std::uint8_t interfaceNumber;
    const char* expected;
};

TEST(UsbInterfacePath, NamesBusPortChainAndInterface) {
    // Dots keep the chain {1, 4} ("1.4") apart from the single port {14}; an empty chain is
    // written as PORT0.
    const std::vector<PathCase> cases = {
        {1, {1}, 0, "USB-BUS1-PORT1-IF0"},      {3, {1, 4, 2}, 0, "USB-BUS3-PORT1.4.2-IF0"},
        {1, {1, 4}, 1, "USB-BUS1-PORT1.4-IF1"}, {2, {}, 0, "USB-BUS2-PORT0-IF0"},
        {1, {14}, 0, "USB-BUS1-PORT14-IF0"},
    };
    std::set<std::string> seen;
    for (const PathCase& c : cases) {
        const std::string path = usbInterfacePath(c.bus, c.ports, c.interfaceNumber);
        EXPECT_EQ(path, c.expected);
        std::string upper = path;
        std::ranges::transform(upper, upper.begin(),
                               [](unsigned char ch) { return std::toupper(ch); });
        EXPECT_EQ(upper, path) << "upper-casing must not change the name";
        EXPECT_TRUE(seen.insert(path).second) << path << " names two places";
    }
}

TEST(UsbInterfacePath, TheLongestPossibleNameFitsTheRecordWithItsNul) {
    // Three digits everywhere give 15 + 27 + 6 = 48 characters, 49 with the NUL.
    const std::vector<std::uint8_t> deepest(7, 255);
    const std::string path = usbInterfacePath(255, deepest, 255);
    EXPECT_LT(path.size() + 1, static_cast<std::size_t>(DFU_DEVICE_PATH_SIZE));
}

TEST(UsbInterfacePath, ComparisonIgnoresLetterCaseOnly) {
    EXPECT_TRUE(sameInterfacePath("usb-bus1-port1-if0", "USB-BUS1-PORT1-IF0"));
    EXPECT_FALSE(sameInterfacePath("USB-BUS1-PORT1-IF0", "USB-BUS1-PORT1-IF1"));
    // A name that merely begins with the other must not match.
    EXPECT_FALSE(sameInterfacePath("USB-BUS1-PORT1-IF0", "USB-BUS1-PORT1-IF0X"));
}

}  // namespace
}  // namespace dfuse
