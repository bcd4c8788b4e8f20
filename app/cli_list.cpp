// The listing's two shapes. Every string the device gives (its name, serial
// number and layouts) is escaped, so that none can forge a line or drive the
// terminal.
#include "app/cli_list.h"

#include <cstdio>
#include <numeric>

#include "device/dfu_device_details.h"
#include "device/usb_dfu_interface_source.h"
#include "text/control_escapes.h"
#include "text/json_string.h"
#include "update/dfu_mode_device.h"

namespace app {
namespace {

// Looks once for DFU interfaces, keeps those in DFU mode, reads the details of each and writes
// them to the output stream as it goes. The plain shape goes through printText, which hands each
// alternate setting to printMemory; the JSON shape is written by printJson alone. Both take the
// total size from sizeOf, which adds up the sector runs. A device whose details could not be read
// still counts as found and carries its problem in the output.
std::string hexAddress(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
    return text;
}

// "16 KiB", "1 MiB", "512 bytes".
std::string sizeText(std::uint64_t bytes) {
    // Only exact multiples get the larger unit, so nothing is rounded: 1536 stays "1536 bytes".
    // Zero is ruled out because it divides evenly by everything and would read "0 MiB".
    if (bytes != 0 && bytes % (1024 * 1024) == 0) {
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    }
    if (bytes != 0 && bytes % 1024 == 0) {
        return std::to_string(bytes / 1024) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Adds count times size over the runs; gaps between them are not counted. Runs of 4 x 16 KiB, 1 x
// 64 KiB and 7 x 128 KiB give 1024 KiB, which sizeText words as "1 MiB". The start value and the
// widened count keep the sum in 64 bits.
std::uint64_t sizeOf(const device::MemoryDescription& memory) {
    return std::accumulate(memory.sectors.begin(), memory.sectors.end(), std::uint64_t{0},
                           [](std::uint64_t total, const device::SectorRun& run) {
                               return total + std::uint64_t{run.count} * run.size;
                           });
}

// "readable, erasable, writable", of those the sectors are.
std::string accessText(const device::SectorRun& run) {
    std::string text;
    for (const auto& [can, word] :
         {std::pair{run.readable, "readable"}, std::pair{run.erasable, "erasable"},
          std::pair{run.writable, "writable"}}) {
        if (can) {
            text += (text.empty() ? "" : ", ") + std::string(word);
        }
    }
    return text;
}

//   alternate setting 0: Internal Flash, 1 MiB at 0x08000000
//     0x08000000    4 sectors of 16 KiB, readable, erasable, writable
void printMemory(std::ostream& out, const device::MemoryDescription& memory) {
    out << "  alternate setting " << memory.alternateSetting << ": ";
    // Without sectors there is no start address to show, and the return keeps front() below from
    // being called on an empty list. The layout is quoted as the device gave it.
    if (memory.sectors.empty()) {
        out << "\"" << text::escapeControls(memory.layout)
            << "\", not a memory layout this program can read\n";
        return;
    }
    out << text::escapeControls(memory.name) << ", " << sizeText(sizeOf(memory)) << " at "
        << hexAddress(memory.sectors.front().address) << "\n";
    for (const device::SectorRun& run : memory.sectors) {
        char count[16];
        // The count is padded to four places, and "sector" gets a second space below, so that the
        // sizes line up from run to run.
        std::snprintf(count, sizeof count, "%4u", static_cast<unsigned>(run.count));
        out << "    " << hexAddress(run.address) << " " << count
            << (run.count == 1 ? " sector  of " : " sectors of ") << sizeText(run.size) << ", "
            << accessText(run) << "\n";
    }
}

void printText(std::ostream& out, const device::DfuInterfaceListing& listing,
               const device::DfuDeviceDetails& details) {
    out << text::escapeControls(listing.path) << "  "
        << text::escapeControls(listing.description.value_or("(unnamed)"));
    // With a problem set, the serial number and memories say nothing, so the entry ends here with
    // the reason on a line of its own.
    if (!details.problem.empty()) {
        out << "\n  serial number and memory layout unknown: "
            << text::escapeControls(details.problem) << "\n";
        return;
    }
    out << "  "
        << (details.serialNumber ? "serial " + text::escapeControls(*details.serialNumber)
                                 : std::string("no serial number"))
        << "\n";
    for (const device::MemoryDescription& memory : details.memories) {
        printMemory(out, memory);
    }
}

// A missing value becomes a bare null, which a reader can tell from a string that is present but
// empty.
std::string optionalJson(const std::optional<std::string>& value) {
    return value ? text::jsonString(*value) : "null";
}

// Unlike printText, it does not stop at a problem: the keys are the same for each device, with the
// problem as a string or null. Addresses are decimal numbers, since JSON has no hexadecimal ones:
// 0x08000000 is written as 134217728.
void printJson(std::ostream& out, const device::DfuInterfaceListing& listing,
               const device::DfuDeviceDetails& details) {
    out << "{\"device\": " << text::jsonString(listing.path)
        << ", \"description\": " << optionalJson(listing.description)
        << ", \"serial\": " << optionalJson(details.serialNumber) << ", \"memories\": [";
    // Empty before the first element and a comma afterwards, so that no comma trails the last one;
    // the sectors' separator starts afresh for each memory.
    const char* memorySeparator = "";
    for (const device::MemoryDescription& memory : details.memories) {
        out << memorySeparator << "{\"alternate\": " << memory.alternateSetting
            << ", \"name\": " << text::jsonString(memory.name)
            << ", \"layout\": " << text::jsonString(memory.layout)
            << ", \"size\": " << sizeOf(memory) << ", \"sectors\": [";
        const char* runSeparator = "";
        for (const device::SectorRun& run : memory.sectors) {
            out << runSeparator << "{\"address\": " << run.address << ", \"count\": " << run.count
                << ", \"size\": " << run.size
                << ", \"readable\": " << (run.readable ? "true" : "false")
                << ", \"erasable\": " << (run.erasable ? "true" : "false")
                << ", \"writable\": " << (run.writable ? "true" : "false") << "}";
            runSeparator = ", ";
        }
        out << "]}";
        memorySeparator = ", ";
    }
    out << "], \"problem\": "
        << (details.problem.empty() ? std::string("null") : text::jsonString(details.problem))
        << "}\n";
}

}  // namespace

void listDevices(std::ostream& out, std::ostream& err, bool json, const std::string& programName) {
    const auto source = device::makeUsbDfuInterfaceSource();
    bool any = false;
    for (const device::DfuInterfaceListing& listing : source->presentDfuInterfaces()) {
        // Checked before the details are read, so that an interface not in DFU mode is passed over
        // without asking for them.
        if (!device::isDeviceInDfuMode(listing)) {
            continue;
        }
        any = true;
        const device::DfuDeviceDetails details = device::readDfuDeviceDetails(listing.path);
        if (json) {
            printJson(out, listing, details);
        } else {
            printText(out, listing, details);
        }
    }
    out << std::flush;
    if (!any) {
        err << text::escapeControls(programName) << ": no device in DFU mode ("
            << update::dfuModeDevice::usbId << ") is attached\n";
    }
}

}  // namespace app
