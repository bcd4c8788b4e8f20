// Decoding DFU class requests and DfuSe commands for the request log.
#include "tools/virtual_device_runner/memory_access_words.h"

#include <cstdio>

#include "dfuse/little_endian.h"
#include "tools/virtual_device/dfu_codes.h"

namespace tavik::vdev {
namespace {

using virtual_dfu::DfuRequest;
using virtual_dfu::DfuseCommand;

constexpr std::uint8_t kSetInterface = 0x0B;  // a standard request

// The two overloads compare a raw byte from a request with a scoped enum, which does not convert
// by itself.
constexpr bool is(std::uint8_t number, DfuRequest request) {
    return number == static_cast<std::uint8_t>(request);
}

constexpr bool is(std::uint8_t number, DfuseCommand command) {
    return number == static_cast<std::uint8_t>(command);
}

// Takes 64 bits so that a block address past the 32-bit range is shown in full instead of
// wrapping.
std::string hexAddress(std::uint64_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(address));
    return text;
}

}  // namespace

// Data blocks count from 2. With the pointer at 0x90010000 and a transfer size of 2048, block 3
// lies at 0x90010800. The number must be at least 2, which describe checks, or the subtraction
// would wrap.
std::string MemoryAccessWords::block(const char* verb, std::uint16_t number) const {
    if (!pointer_) {
        return std::string(verb) + " block " + std::to_string(number);
    }
    return std::string(verb) + " " +
           hexAddress(*pointer_ + std::uint64_t{number - 2u} * transferSize_);
}

// Requests must be passed in the order the device accepted them, since a block's address depends
// on the pointer set earlier.
std::string MemoryAccessWords::describe(const dfuse::ControlSetup& setup,
                                        std::span<const std::uint8_t> sent) {
    const std::uint8_t type = setup.requestType & virtual_dfu::kTypeMask;
    if (type == virtual_dfu::kTypeStandard && setup.request == kSetInterface) {
        alternateSettingChosen();
        return {};
    }
    if (type != virtual_dfu::kTypeClass) {
        return {};
    }
    if (is(setup.request, DfuRequest::Upload) && setup.value >= 2) {
        return block("read", setup.value);
    }
    if (!is(setup.request, DfuRequest::Dnload)) {
        return {};
    }
    if (setup.value >= 2) {
        return block("write", setup.value);
    }
    // Commands travel in block 0 with data; block 1 and empty downloads get no words.
    if (setup.value != 0 || sent.empty()) {
        return {};
    }
    // An erase without an address covers everything; with one it is 5 bytes, the command and a
    // little-endian address.
    if (is(sent[0], DfuseCommand::Erase) && sent.size() == 1) {
        return "mass erase";
    }
    if (sent.size() != 5) {
        return {};
    }
    const std::uint32_t address = dfuse::readU32(sent, 1);
    if (is(sent[0], DfuseCommand::SetAddressPointer)) {
        // Kept for later blocks until another address or alternate setting is chosen; an erase
        // leaves it as it is.
        pointer_ = address;
        return "set address " + hexAddress(address);
    }
    if (is(sent[0], DfuseCommand::Erase)) {
        return "erase " + hexAddress(address);
    }
    return {};
}

}  // namespace tavik::vdev
