// The memory layout parser. The string is "@name/address/count*size..."
// where each "/0xADDRESS/" starts a segment of comma-separated sector groups
// laid back to back; a group is a decimal count, '*', a decimal size, a size
// multiplier (' ' or 'B' bytes, 'K' KiB, 'M' MiB) and a type letter 'a'..'g'
// whose value less 'a' plus one gives the readable, erasable and writeable
// bits.
#include "dfuse/memory_layout.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "dfuse/mapping_element_contents.h"

namespace dfuse {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text must be a number from end to end. from_chars skips no blanks and takes no plus sign or
// 0x prefix, and a value too large for Number comes back as an error, so all of these give
// nullopt. Leading zeros are fine: "016" in base 10 is 16.
template <typename Number>
std::optional<Number> numberOf(std::string_view digits, int base) {
    Number value{};
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// Parses one group, such as "04*016Kg", whose first sector lies at address. The address is 64 bits
// wide because the group before may end exactly at 4 GiB, a value that 32 bits cannot hold.
std::optional<SectorGroup> groupOf(std::string_view text, std::uint64_t address) {
    const auto star = text.find('*');
    // At least two characters must follow the star, the multiplier and the type letter, or the
    // length computed for the size digits would wrap around. In "04*016Kg" the star is at 2 and
    // the length is 8, which leaves 8 - 2 - 3 = 3 digits, "016".
    if (star == std::string_view::npos || text.size() < star + 3) {
        return std::nullopt;
    }
    const auto count = numberOf<std::uint16_t>(text.substr(0, star), 10);
    const auto size = numberOf<std::uint32_t>(text.substr(star + 1, text.size() - star - 3), 10);
    if (!count || !size || *count == 0 || *size == 0) {
        return std::nullopt;
    }
    std::uint64_t unit = 0;
    switch (text[text.size() - 2]) {
        case ' ':
        case 'B':
            unit = 1;
            break;
        case 'K':
            unit = 1024;
            break;
        case 'M':
            unit = 1024 * 1024;
            break;
        default:
            return std::nullopt;
    }
    const char type = text.back();
    if (type < 'a' || type > 'g') {
        return std::nullopt;
    }
    const std::uint64_t sectorSize = *size * unit;
    // A group may end exactly at 4 GiB but not past it. As sizes and counts are nonzero, a group
    // starting at 4 GiB always fails here, so the narrowing casts below lose nothing. The sector
    // size is tested first, which also keeps the 64-bit product from overflowing.
    if (sectorSize > UINT32_MAX || address + *count * sectorSize > std::uint64_t{1} << 32) {
        return std::nullopt;
    }
    return SectorGroup{static_cast<std::uint32_t>(address), *count,
                       static_cast<std::uint32_t>(sectorSize),
                       static_cast<std::uint8_t>(type - 'a' + 1)};
}

// Reads the segments after the name; false when any of them is malformed.
bool readSegments(std::string_view text, MappingElementContents& contents) {
    while (!text.empty()) {
        // text is "/0xADDRESS/groups" possibly followed by "/0xADDRESS/..."
        if (text.front() != '/') {
            return false;
        }
        const auto groupsStart = text.find('/', 1);
        if (groupsStart == std::string_view::npos) {
            return false;
        }
        const std::string_view addressText = trimmed(text.substr(1, groupsStart - 1));
        if (addressText.size() < 3 || addressText[0] != '0' ||
            (addressText[1] != 'x' && addressText[1] != 'X')) {
            return false;
        }
        const auto address = numberOf<std::uint32_t>(addressText.substr(2), 16);
        if (!address) {
            return false;
        }
        // Without another slash, find gives npos, and min turns that into the end of the text, so
        // the last segment empties text and ends the loop.
        const auto groupsEnd = std::min(text.find('/', groupsStart + 1), text.size());
        std::string_view groups = text.substr(groupsStart + 1, groupsEnd - groupsStart - 1);
        text.remove_prefix(groupsEnd);

        // Only the first group takes its address from the text; each later one starts where its
        // predecessor ends. With "/0x08000000/04*016Kg,01*064Kg", four sectors of 16 KiB put the
        // second group at 0x08010000.
        std::uint64_t next = *address;
        while (true) {
            const auto comma = std::min(groups.find(','), groups.size());
            const auto group = groupOf(groups.substr(0, comma), next);
            // The capacity is tested before the store below, so a surplus group makes the layout
            // malformed instead of overrunning the array. Groups stored earlier stay in contents
            // on failure, and the caller has to discard them.
            if (!group || contents.groupCount == kMaxSectorGroups) {
                return false;
            }
            contents.groups[contents.groupCount++] = *group;
            next = group->end();
            if (comma == groups.size()) {
                break;
            }
            // After a trailing comma this leaves an empty text, which groupOf rejects on the next
            // pass.
            groups.remove_prefix(comma + 1);
        }
    }
    return true;
}

}  // namespace

MappingElement parseMemoryLayout(std::uint8_t alternateSetting, std::string_view layout,
                                 std::uint16_t transferSize) {
    MappingElementContents contents{};
    contents.alternateSetting = alternateSetting;
    contents.transferSize = transferSize;

    // Devices pad the string with spaces and sometimes NULs.
    const auto end = layout.find_first_of('\0');
    layout = layout.substr(0, end);
    // The type letter must be the very last character: a space left behind it would be taken for
    // the type and fail the last group.
    while (!layout.empty() && layout.back() == ' ') {
        layout.remove_suffix(1);
    }
    if (!layout.empty() && layout.front() == '@') {
        const auto slash = std::min(layout.find('/'), layout.size());
        const std::string_view name = trimmed(layout.substr(1, slash - 1));
        std::copy_n(name.data(), std::min(name.size(), kMappingNameSize - 1), contents.name);
        // A layout with a name but no slash has no segments to read. Resetting the count drops
        // groups read before a malformed one, while the name stays.
        if (slash == layout.size() || !readSegments(layout.substr(slash), contents)) {
            contents.groupCount = 0;
        }
    }
    return mappingElementOf(contents);
}

std::uint8_t alternateSettingOf(const MappingElement& element) {
    return contentsOf(element).alternateSetting;
}

std::uint16_t transferSizeOf(const MappingElement& element) {
    return contentsOf(element).transferSize;
}

}  // namespace dfuse
