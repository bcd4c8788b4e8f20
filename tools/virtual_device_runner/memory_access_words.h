// What a DfuSe request does to the device's memory, in words for the request
// log: "set address 0x90000000", "erase 0x90010000", "mass erase",
// "write 0x90010800", "read 0x90010800". A block's address follows from the
// address pointer the host set before it and the transfer size; before the
// host sets one, the block is named by its number instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dfuse/usb_transport.h"

namespace tavik::vdev {

class MemoryAccessWords {
public:
    explicit MemoryAccessWords(std::uint16_t transferSize) : transferSize_(transferSize) {}

    // For a request the device accepted; empty for one that touches no memory.
    std::string describe(const dfuse::ControlSetup& setup, std::span<const std::uint8_t> sent);
    // The device points at the start of the memory chosen, which we do not know.
    void alternateSettingChosen() { pointer_.reset(); }

private:
    std::string block(const char* verb, std::uint16_t number) const;

    std::uint16_t transferSize_;
    std::optional<std::uint32_t> pointer_;
};

}  // namespace tavik::vdev
