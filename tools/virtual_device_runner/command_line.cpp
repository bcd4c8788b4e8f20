// Times are milliseconds after the runner starts; addresses may be written in
// hexadecimal with 0x, or as "any"; a DFU status is named as the DFU 1.1
// document names it (errERASE, errWRITE, errVERIFY, errCHECK_ERASED, ...).
#include "tools/virtual_device_runner/command_line.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

namespace tavik::vdev {
namespace {

bool parseNumber(const std::string& text, std::uint64_t& value) {
    int base = 10;
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

std::optional<virtual_dfu::DfuStatus> parseStatus(const std::string& name) {
    for (int code = 0; code <= 0x0F; ++code) {
        auto status = static_cast<virtual_dfu::DfuStatus>(code);
        if (name == virtual_dfu::nameOf(status)) {
            return status;
        }
    }
    return std::nullopt;
}

}  // namespace

const char* usageText() {
    return R"(Usage: tavik-virtual-device [OPTIONS] -- COMMAND [ARGS...]

Runs COMMAND with a virtual DfuSe device (0483:df11) on a mock USB bus, so
that libusb programs see it as a plugged-in device. Exits with COMMAND's status.

Memories:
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
                           on the port before ours (ours moves to port 2) or after it
Other:
  --request-log FILE       write every control request and its outcome to FILE, with the
                           address each erase, write and read works on
  --help                   show this text
)";
}

ParseResult parseCommandLine(const std::vector<std::string>& arguments) {
    ParseResult result;
    RunnerOptions& options = result.options;
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };
    auto afterRequests = [](std::uint64_t n) {
        virtual_dfu::FaultTrigger trigger;
        trigger.afterRequests = n;
        return trigger;
    };
    auto atTime = [](std::uint64_t ms) {
        virtual_dfu::FaultTrigger trigger;
        trigger.atTime = std::chrono::milliseconds(ms);
        return trigger;
    };
    auto operation = [&](virtual_dfu::OperationKind kind, const std::string& value) -> bool {
        auto equals = value.find('=');
        if (equals == std::string::npos) {
            return false;
        }
        const std::string addressText = value.substr(0, equals);
        std::optional<std::uint32_t> address;
        if (addressText != "any") {
            std::uint64_t number = 0;
            if (!parseNumber(addressText, number) || number > 0xFFFFFFFF) {
                return false;
            }
            address = static_cast<std::uint32_t>(number);
        }
        auto status = parseStatus(value.substr(equals + 1));
        if (!status || *status == virtual_dfu::DfuStatus::Ok) {
            return false;
        }
        options.faults.failingOperations.push_back({kind, address, *status});
        return true;
    };
    // Options without a value.
    const std::map<std::string, bool*> flagOptions = {
        {"--no-access", &options.noAccess},
        {"--held-by-another-program", &options.heldByAnotherProgram},
    };

    // Options taking a number, and what each does with it.
    using NumberOption = std::function<void(std::uint64_t)>;
    const std::map<std::string, NumberOption> numberOptions = {
        {"--plug-at", [&](std::uint64_t v) { options.plugAt = std::chrono::milliseconds(v); }},
        {"--unplug-at",
         [&](std::uint64_t v) { options.unplugAt.push_back(std::chrono::milliseconds(v)); }},
        {"--replug-at",
         [&](std::uint64_t v) { options.replugAt.push_back(std::chrono::milliseconds(v)); }},
        {"--unplug-after", [&](std::uint64_t v) { options.faults.unplug = afterRequests(v); }},
        {"--unplug-at-fault", [&](std::uint64_t v) { options.faults.unplug = atTime(v); }},
        {"--replug-after",
         [&](std::uint64_t v) { options.faults.replugDelay = std::chrono::milliseconds(v); }},
        {"--busy-forever-after",
         [&](std::uint64_t v) { options.faults.busyForever = afterRequests(v); }},
        {"--stop-answering-after",
         [&](std::uint64_t v) { options.faults.stopAnswering = afterRequests(v); }},
        {"--stop-answering-at", [&](std::uint64_t v) { options.faults.stopAnswering = atTime(v); }},
        {"--refuse-uploads-after",
         [&](std::uint64_t v) { options.faults.refuseUploads = afterRequests(v); }},
    };

    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option == "--help" || option == "-h") {
            result.helpRequested = true;
            return result;
        }
        if (auto flag = flagOptions.find(option); flag != flagOptions.end()) {
            *flag->second = true;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            return fail(option.starts_with("--") ? option + " needs a value"
                                                 : "unknown option " + option);
        }
        const std::string& value = arguments[++i];
        if (auto found = numberOptions.find(option); found != numberOptions.end()) {
            std::uint64_t number = 0;
            if (!parseNumber(value, number)) {
                return fail(option + ": not a number: " + value);
            }
            found->second(number);
        } else if (option == "--memory") {
            options.memoryFile = value;
        } else if (option == "--save-raw") {
            options.rawFolder = value;
        } else if (option == "--request-log") {
            options.requestLog = value;
        } else if (option == "--other-dfu-device") {
            if (value != "before" && value != "after") {
                return fail("--other-dfu-device: expected before or after: " + value);
            }
            options.otherDevice =
                value == "before" ? OtherDevicePlace::Before : OtherDevicePlace::After;
        } else if (option == "--speed-factor") {
            char* end = nullptr;
            options.speedFactor = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || options.speedFactor < 0) {
                return fail("--speed-factor: not a factor: " + value);
            }
        } else if (option == "--weak-byte") {
            std::uint64_t address = 0;
            if (!parseNumber(value, address) || address > 0xFFFFFFFF) {
                return fail("--weak-byte: not an address: " + value);
            }
            options.faults.weakBytes.push_back(static_cast<std::uint32_t>(address));
        } else if (option == "--place-blocks-by") {
            std::uint64_t spacing = 0;
            if (!parseNumber(value, spacing) || spacing == 0 || spacing > 0xFFFF) {
                return fail("--place-blocks-by: not a block size: " + value);
            }
            options.faults.placeBlocksBy = static_cast<std::uint16_t>(spacing);
        } else if (option == "--fail-erase" || option == "--fail-write") {
            auto kind = option == "--fail-erase" ? virtual_dfu::OperationKind::Erase
                                                 : virtual_dfu::OperationKind::Write;
            if (!operation(kind, value)) {
                return fail(option +
                            ": expected ADDRESS=STATUS (e.g. 0x08004000=errERASE): " + value);
            }
        } else {
            return fail("unknown option " + option);
        }
    }
    options.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
    if (options.command.empty()) {
        return fail("no command given after --");
    }
    return result;
}

}  // namespace tavik::vdev
