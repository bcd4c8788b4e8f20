// Times are milliseconds after the runner starts; addresses may be written in
// hexadecimal with 0x, or as "any"; a DFU status is named as the DFU 1.1
// document names it (errERASE, errWRITE, errVERIFY, errCHECK_ERASED, ...).
// Options that set up a device are kept as changes to make, each for every
// device or for one, and made once the number of devices is known.
#include "tools/virtual_device_runner/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

namespace tavik::vdev {
namespace {

// Turns the argument list into RunnerOptions in two passes. parseCommandLine() first walks the
// arguments from left to right: options for the whole run write their values straight into the
// result, while device options are parsed by the tables below into DeviceChange functions, stored
// with the device last named. Once the number of devices is settled, the stored changes are made
// in the order given. The small parsers report malformed text by false or an empty optional, which
// the walk turns into an error text naming the option and its value. fileOfDevice() stands apart
// and derives each device's file names later.
bool parseNumber(const std::string& text, std::uint64_t& value) {
    int base = 10;
    std::string_view digits = text;
    // std::from_chars does not skip a 0x prefix itself, so it is removed here. A plain leading
    // zero does not change the base: "010" is ten.
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // from_chars stops at the first character that is no digit, so the end is compared as well:
    // "12ms" stops at the m and is refused. Signs, spaces and numbers beyond 64 bits are refused
    // too, as is "0x" alone. value may have been written even when the result is false, so callers
    // must look at the result first.
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

std::optional<std::uint32_t> parseAddress(const std::string& text) {
    std::uint64_t number = 0;
    // Checked before narrowing, as the cast would otherwise wrap: 0x108004000 would quietly become
    // 0x08004000.
    if (!parseNumber(text, number) || number > 0xFFFFFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

// Finds the status by asking nameOf() for the name of each code from 0 to 0x0F, so the spelling
// has one source. The match is exact, upper and lower case included.
std::optional<virtual_dfu::DfuStatus> parseStatus(const std::string& name) {
    for (int code = 0; code <= 0x0F; ++code) {
        auto status = static_cast<virtual_dfu::DfuStatus>(code);
        if (name == virtual_dfu::nameOf(status)) {
            return status;
        }
    }
    return std::nullopt;
}

// "0x08004000=errERASE" or "any=errWRITE".
std::optional<virtual_dfu::OperationFault> parseOperationFault(virtual_dfu::OperationKind kind,
                                                               const std::string& value) {
    // Splits at the first equals sign. A second one would land in the status name, which then
    // matches nothing.
    auto equals = value.find('=');
    if (equals == std::string::npos) {
        return std::nullopt;
    }
    const std::string addressText = value.substr(0, equals);
    // Stays empty for "any"; an address that is malformed returns early instead, so that a typing
    // mistake cannot turn into a fault for every address.
    std::optional<std::uint32_t> address;
    if (addressText != "any") {
        address = parseAddress(addressText);
        if (!address) {
            return std::nullopt;
        }
    }
    auto status = parseStatus(value.substr(equals + 1));
    // Ok is a status parseStatus() knows, but an operation that ends in it would not have failed,
    // so it is refused like an unknown name.
    if (!status || *status == virtual_dfu::DfuStatus::Ok) {
        return std::nullopt;
    }
    return virtual_dfu::OperationFault{kind, address, *status};
}

using DeviceChange = std::function<void(DeviceSettings&)>;

// An option that sets up a device from its value: the change it makes, or
// nothing for a malformed value, which the message then calls `malformed`.
struct DeviceValueOption {
    // Works in two steps: the outer call checks the value while the command line is read, and the
    // function it returns writes the parsed result into a device's settings later, possibly into
    // several devices.
    std::function<std::optional<DeviceChange>(const std::string&)> change;
    std::string malformed;
};

// Builds an option whose value is one number; `set` says which field takes it. Both are captured
// by value, since the change is kept after the parsing call has returned.
DeviceValueOption numberOption(std::function<void(DeviceSettings&, std::uint64_t)> set) {
    return {[set](const std::string& value) -> std::optional<DeviceChange> {
                std::uint64_t number = 0;
                if (!parseNumber(value, number)) {
                    return std::nullopt;
                }
                return [set, number](DeviceSettings& device) { set(device, number); };
            },
            "not a number"};
}

// Each use appends a fault, so repeating the option adds addresses rather than replacing the
// earlier one.
DeviceValueOption operationFaultOption(virtual_dfu::OperationKind kind) {
    return {[kind](const std::string& value) -> std::optional<DeviceChange> {
                auto fault = parseOperationFault(kind, value);
                if (!fault) {
                    return std::nullopt;
                }
                return [fault = *fault](DeviceSettings& device) {
                    device.faults.failingOperations.push_back(fault);
                };
            },
            "expected ADDRESS=STATUS (e.g. 0x08004000=errERASE)"};
}

virtual_dfu::FaultTrigger afterRequests(std::uint64_t n) {
    return virtual_dfu::triggerAfterRequests(n);
}

virtual_dfu::FaultTrigger atTime(std::uint64_t ms) {
    return virtual_dfu::triggerAt(std::chrono::milliseconds(ms));
}

std::chrono::milliseconds ms(std::uint64_t value) {
    return std::chrono::milliseconds(value);
}

// Options without a value that set up a device.
const std::map<std::string, bool DeviceSettings::*>& deviceFlags() {
    static const std::map<std::string, bool DeviceSettings::*> flags = {
        {"--no-access", &DeviceSettings::noAccess},
        {"--held-by-another-program", &DeviceSettings::heldByAnotherProgram},
    };
    return flags;
}

// The table of device options that take a value. Repeating an option that fills a list adds to it,
// while the others keep the last value given. --unplug-after and --unplug-at-fault write the same
// field, so the later of the two replaces the earlier; the same goes for --stop-answering-after
// and --stop-answering-at.
const std::map<std::string, DeviceValueOption>& deviceValueOptions() {
    using D = DeviceSettings;
    using N = std::uint64_t;
    // Static, so one map serves every call and the iterators that parseCommandLine() compares come
    // from the same container.
    static const std::map<std::string, DeviceValueOption> options = {
        {"--plug-at", numberOption([](D& d, N v) { d.plugAt = ms(v); })},
        {"--unplug-at", numberOption([](D& d, N v) { d.unplugAt.push_back(ms(v)); })},
        {"--replug-at", numberOption([](D& d, N v) { d.replugAt.push_back(ms(v)); })},
        {"--unplug-after", numberOption([](D& d, N v) { d.faults.unplug = afterRequests(v); })},
        {"--unplug-at-fault", numberOption([](D& d, N v) { d.faults.unplug = atTime(v); })},
        {"--replug-after", numberOption([](D& d, N v) { d.faults.replugDelay = ms(v); })},
        {"--busy-forever-after",
         numberOption([](D& d, N v) { d.faults.busyForever = afterRequests(v); })},
        {"--stop-answering-after",
         numberOption([](D& d, N v) { d.faults.stopAnswering = afterRequests(v); })},
        {"--stop-answering-at",
         numberOption([](D& d, N v) { d.faults.stopAnswering = atTime(v); })},
        {"--refuse-uploads-after",
         numberOption([](D& d, N v) { d.faults.refuseUploads = afterRequests(v); })},
        {"--fail-erase", operationFaultOption(virtual_dfu::OperationKind::Erase)},
        {"--fail-write", operationFaultOption(virtual_dfu::OperationKind::Write)},
        {"--weak-byte",
         {[](const std::string& value) -> std::optional<DeviceChange> {
              auto address = parseAddress(value);
              if (!address) {
                  return std::nullopt;
              }
              return [address = *address](D& d) { d.faults.weakBytes.push_back(address); };
          },
          "not an address"}},
        {"--place-blocks-by",
         {[](const std::string& value) -> std::optional<DeviceChange> {
              std::uint64_t spacing = 0;
              // The field has 16 bits: 65535 is the largest spacing that fits, and 65536 would
              // become 0 in the cast below.
              if (!parseNumber(value, spacing) || spacing == 0 || spacing > 0xFFFF) {
                  return std::nullopt;
              }
              return
                  [spacing](D& d) { d.faults.placeBlocksBy = static_cast<std::uint16_t>(spacing); };
          },
          "not a block size"}},
    };
    return options;
}

}  // namespace

// The text is kept by hand: an option added to the tables needs its entry here, and the "1 to 8"
// for --devices has to follow kMaxDevices.
const char* usageText() {
    return R"(Usage: tavik-virtual-device [OPTIONS] -- COMMAND [ARGS...]

Runs COMMAND with virtual DfuSe devices (0483:df11) on a mock USB bus, so
that libusb programs see them as plugged-in devices. Exits with COMMAND's status.

Devices:
  --devices N              N of our devices (1 to 8; default 1), device K on port K
                           (USB-BUS1-PORT1-IF0, USB-BUS1-PORT2-IF0, ...) with the serial
                           number TVK0001, TVK0002, ...; each has memories of its own
  --device K               the plugging, fault and access options after it apply to
                           device K alone, up to the next --device; those before the
                           first --device apply to every device
Memories (device 1 uses FILE and FOLDER; device K, FILE.K and FOLDER.K):
  --memory FILE            load the memories from FILE if it exists; save them there at exit
  --save-raw FOLDER        at exit, also write alt0.bin, alt1.bin, ... into FOLDER
  --speed-factor F         divide modelled erase and write times by F (0 = instant; default 1)
Plugging (times in milliseconds after start):
  --plug-at MS             start unplugged and plug in at MS
  --unplug-at MS           unplug at MS (may be repeated)
  --replug-at MS           plug back in at MS (may be repeated)
Faults:
  --unplug-after N         leave the bus once N requests were answered
  --replug-after MS        ... and come back MS later
  --unplug-at-fault MS     leave the bus MS after start (with --replug-after to come back)
  --fail-erase ADDR=STATUS an erase of the sector at ADDR ends in dfuERROR with STATUS,
                           every time; ADDR "any" makes every erase fail so
  --fail-write ADDR=STATUS a write covering ADDR ends in dfuERROR with STATUS,
                           every time; ADDR "any" makes every write fail so
  --busy-forever-after N   the first erase or write after N requests stays dfuDNBUSY
                           until the device is unplugged
  --stop-answering-after N after N requests, requests get no answer
  --stop-answering-at MS   from MS on, requests get no answer
  --refuse-uploads-after N after N requests, uploads of memory stall (as under read protection)
  --weak-byte ADDR         a write covering ADDR stores that byte with its lowest bit flipped
  --place-blocks-by SIZE   data blocks land SIZE bytes apart instead of the announced
                           transfer size, for writes and reads alike
Access:
  --no-access              the device node refuses COMMAND's open with EACCES, as without
                           an access rule (a COMMAND run as root loses its power to
                           open files whatever their mode)
  --held-by-another-program
                           another program holds the DFU interface: claiming it fails
                           with EBUSY
Other devices:
  --other-dfu-device before|after
                           also plug in another vendor's plain DFU 1.1 device (1d50:6089)
                           on the port before ours (ours move up one port) or after them
Other:
  --request-log FILE       write every control request and its outcome to FILE, with the
                           address each erase, write and read works on (device K: FILE.K)
  --help                   show this text

Example: four devices, the third failing every erase, the second unplugged for a second:
  tavik-virtual-device --devices 4 --device 3 --fail-erase any=errERASE \
      --device 2 --unplug-at 1000 --replug-at 2000 -- COMMAND
)";
}

ParseResult parseCommandLine(const std::vector<std::string>& arguments) {
    ParseResult result;
    RunnerOptions& options = result.options;
    // Returns a copy of the result with the error set. Its options are then only partly filled,
    // with no device changes made, so a caller has to check the error before using them.
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };
    struct ScopedChange {
        std::optional<int> device;  // every device without one
        DeviceChange change;
    };
    // Changes wait here because --devices may come after an option for every device, as in
    // "--no-access --devices 4", when the number of settings to change is not known yet.
    std::vector<ScopedChange> changes;
    // Empty until the first --device and never emptied again, so changes for every device always
    // come before those for a single one.
    std::optional<int> scope;  // the device of the last --device
    int highestNamed = 0;      // of the devices --device named
    std::uint64_t deviceCount = 1;

    // Options that hold for the whole run, never for one device; each gives
    // what is wrong with its value, or nothing.
    using RunOption = std::function<std::string(const std::string&)>;
    // Built anew on each call, unlike the static device tables, because the functions refer to
    // this call's options and deviceCount.
    const std::map<std::string, RunOption> runOptions = {
        {"--devices",
         [&](const std::string& value) -> std::string {
             // parseNumber() writes straight into deviceCount; a value out of range ends the
             // parsing, so the code after the loop sees only 1 to kMaxDevices.
             if (!parseNumber(value, deviceCount) || deviceCount < 1 || deviceCount > kMaxDevices) {
                 return "expected 1 to " + std::to_string(kMaxDevices);
             }
             return {};
         }},
        {"--memory",
         [&](const std::string& value) {
             options.memoryFile = value;
             return std::string();
         }},
        {"--save-raw",
         [&](const std::string& value) {
             options.rawFolder = value;
             return std::string();
         }},
        {"--request-log",
         [&](const std::string& value) {
             options.requestLog = value;
             return std::string();
         }},
        {"--other-dfu-device",
         [&](const std::string& value) -> std::string {
             if (value != "before" && value != "after") {
                 return "expected before or after";
             }
             options.otherDevice =
                 value == "before" ? OtherDevicePlace::Before : OtherDevicePlace::After;
             return {};
         }},
        {"--speed-factor",
         [&](const std::string& value) -> std::string {
             char* end = nullptr;
             options.speedFactor = std::strtod(value.c_str(), &end);
             // strtod leaves end at the start when it read nothing and at the first unread
             // character otherwise, so both "" and "2x" are refused. Zero is let through, as it
             // stands for instant.
             if (end == value.c_str() || *end != '\0' || options.speedFactor < 0) {
                 return "not a factor";
             }
             return {};
         }},
    };

    // Declared outside the loop because its final value marks where the command starts.
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Steps past the separator: for "--devices 2 -- ls -l" the index goes from 2 to 3, and the
        // command becomes "ls -l". Whatever follows is not looked at, so the command may have
        // options of the same names.
        if (option == "--") {
            ++i;
            break;
        }
        // Ends the parsing at once, so neither a command nor correct later options are needed. A
        // mistake further left is still reported first.
        if (option == "--help" || option == "-h") {
            result.helpRequested = true;
            return result;
        }
        // Flags are looked up before the check for a value; otherwise a flag would swallow the
        // argument after it.
        if (auto flag = deviceFlags().find(option); flag != deviceFlags().end()) {
            // The scope is copied as it stands now, so a later --device does not move this change
            // to another device.
            changes.push_back({scope, [member = flag->second](DeviceSettings& device) {
                                   device.*member = true;
                               }});
            continue;
        }
        // The last argument has nothing after it to serve as a value. A word without dashes, as
        // when the -- before the command was forgotten, is called unknown instead.
        if (i + 1 >= arguments.size()) {
            return fail(option.starts_with("--") ? option + " needs a value"
                                                 : "unknown option " + option);
        }
        // Takes the next argument whatever it looks like: in "--memory --help", the file is named
        // "--help". The increment keeps the loop from reading the value as an option.
        const std::string& value = arguments[++i];
        if (auto run = runOptions.find(option); run != runOptions.end()) {
            // Refused rather than applied, since after --device 2 a --memory would look as if it
            // were meant for device 2 alone.
            if (scope) {
                return fail(option + " is for the whole run: give it before --device");
            }
            if (std::string error = run->second(value); !error.empty()) {
                return fail(option + ": " + error + ": " + value);
            }
        } else if (auto found = deviceValueOptions().find(option);
                   found != deviceValueOptions().end()) {
            // The value is checked here, while option and value are at hand for the message; the
            // settings stay untouched until the end.
            std::optional<DeviceChange> change = found->second.change(value);
            if (!change) {
                return fail(option + ": " + found->second.malformed + ": " + value);
            }
            changes.push_back({scope, std::move(*change)});
        } else if (option == "--device") {
            std::uint64_t number = 0;
            // Tests only the fixed limit, which also makes the cast to int below lossless. The
            // number of devices in this run is compared after the loop.
            if (!parseNumber(value, number) || number < 1 || number > kMaxDevices) {
                return fail("--device: expected a device from 1 to " + std::to_string(kMaxDevices) +
                            ": " + value);
            }
            scope = static_cast<int>(number);
            // The devices may be named in any order: after "--device 3 ... --device 2" the scope
            // is 2, but 3 is still the number to check.
            highestNamed = std::max(highestNamed, *scope);
        } else {
            return fail("unknown option " + option);
        }
    }
    // Without a "--" the index has reached the end, so the command is empty and the check below
    // reports it.
    options.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
    if (options.command.empty()) {
        return fail("no command given after --");
    }
    // Guards the indexing below: "--device 3" without --devices would reach for devices[2] in a
    // list of one.
    if (highestNamed > static_cast<int>(deviceCount)) {
        return fail("--device " + std::to_string(highestNamed) + ": there is no device " +
                    std::to_string(highestNamed) + " (--devices is " + std::to_string(deviceCount) +
                    ")");
    }
    // Replaces the single default entry with one fresh set of settings per device.
    options.devices.assign(deviceCount, DeviceSettings{});
    // Made in the order given, so a device's own value wins over the common one: with two devices,
    // "--plug-at 500 --device 2 --plug-at 900" plugs device 1 in at 500 and device 2 at 900. Lists
    // add up instead: "--unplug-at 100 --device 2 --unplug-at 300" unplugs device 2 at both times.
    for (const ScopedChange& scoped : changes) {
        if (scoped.device) {
            scoped.change(options.devices[static_cast<std::size_t>(*scoped.device - 1)]);
            continue;
        }
        for (DeviceSettings& device : options.devices) {
            scoped.change(device);
        }
    }
    return result;
}

std::filesystem::path fileOfDevice(const std::filesystem::path& given, int number) {
    if (number == 1) {
        return given;
    }
    // "raw/" names the folder raw, whose second device's is raw.2.
    const std::filesystem::path named = given.has_filename() ? given : given.parent_path();
    // Appended to the whole name, so that an extension stays: "mem.bin" gives "mem.bin.2". With
    // the trailing slash left on, "raw/" would give "raw/.2", a hidden entry inside device 1's
    // folder.
    return named.string() + "." + std::to_string(number);
}

}  // namespace tavik::vdev
