// Decoding DFU class requests and DfuSe commands for the request log.
#include "tools/virtual_device_runner/memory_access_words.h"

#include <cstdio>

namespace tavik::vdev {
namespace {

constexpr std::uint8_t kTypeMask = 0x60;
constexpr std::uint8_t kTypeClass = 0x20;
constexpr std::uint8_t kTypeStandard = 0x00;
constexpr std::uint8_t kDownload = 1;
constexpr std::uint8_t kUpload = 2;
constexpr std::uint8_t kSetInterface = 0x0B;
constexpr std::uint8_t kSetAddressCommand = 0x21;
constexpr std::uint8_t kEraseCommand = 0x41;

std::string hexAddress(std::uint64_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(address));
    return text;
}

}  // namespace

std::string MemoryAccessWords::block(const char* verb, std::uint16_t number) const {
    if (!pointer_) {
        return std::string(verb) + " block " + std::to_string(number);
    }
    return std::string(verb) + " " +
           hexAddress(*pointer_ + std::uint64_t{number - 2u} * transferSize_);
}

std::string MemoryAccessWords::describe(const dfuse::ControlSetup& setup,
                                        std::span<const std::uint8_t> sent) {
    const std::uint8_t type = setup.requestType & kTypeMask;
    if (type == kTypeStandard && setup.request == kSetInterface) {
        alternateSettingChosen();
        return {};
    }
    if (type != kTypeClass) {
        return {};
    }
    if (setup.request == kUpload && setup.value >= 2) {
        return block("read", setup.value);
    }
    if (setup.request != kDownload) {
        return {};
    }
    if (setup.value >= 2) {
        return block("write", setup.value);
    }
    if (setup.value != 0 || sent.empty()) {
        return {};
    }
    if (sent[0] == kEraseCommand && sent.size() == 1) {
        return "mass erase";
    }
    if (sent.size() != 5) {
        return {};
    }
    const std::uint32_t address = std::uint32_t{sent[1]} | std::uint32_t{sent[2]} << 8 |
                                  std::uint32_t{sent[3]} << 16 | std::uint32_t{sent[4]} << 24;
    if (sent[0] == kSetAddressCommand) {
        pointer_ = address;
        return "set address " + hexAddress(address);
    }
    if (sent[0] == kEraseCommand) {
        return "erase " + hexAddress(address);
    }
    return {};
}

}  // namespace tavik::vdev
