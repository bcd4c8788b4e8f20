// A minimal DFU host for the device tests: the class and standard requests as
// plain calls straight into the device model, with no transport in between.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/virtual_device/virtual_dfu_device.h"

namespace virtual_dfu::testing {

struct StatusReply {
    ControlOutcome outcome = ControlOutcome::Answered;
    DfuStatus status = DfuStatus::Ok;
    std::uint32_t pollTimeoutMs = 0;
    DfuState state = DfuState::DfuIdle;
};

struct UploadReply {
    ControlOutcome outcome = ControlOutcome::Answered;
    std::vector<std::uint8_t> bytes;
};

class DfuTestHost {
public:
    explicit DfuTestHost(VirtualDfuDevice& device) : device_(device) {}

    ControlOutcome download(std::uint16_t block, std::vector<std::uint8_t> bytes);
    UploadReply upload(std::uint16_t block, std::size_t length);
    StatusReply getStatus();
    ControlOutcome clearStatus();
    ControlOutcome abort();
    ControlOutcome detach();
    std::optional<DfuState> getState();
    ControlOutcome setInterface(std::uint16_t alternate);
    std::vector<std::uint8_t> getDescriptor(std::uint8_t type, std::uint8_t index,
                                            std::size_t length = 4096);

    // Sends a download block and polls GETSTATUS until the device leaves
    // dfuDNBUSY, waiting out each poll timeout on the device's clock (a manual
    // clock just moves on).
    StatusReply run(std::uint16_t block, std::vector<std::uint8_t> bytes);
    // DfuSe commands in block 0, run as above.
    StatusReply setAddress(std::uint32_t address);
    StatusReply eraseSector(std::uint32_t address);
    StatusReply massErase();

    static std::vector<std::uint8_t> command(std::uint8_t code, std::uint32_t address);

private:
    ControlOutcome out(std::uint8_t request, std::uint16_t value, std::vector<std::uint8_t> bytes);
    ControlReply in(std::uint8_t request, std::uint16_t value, std::vector<std::uint8_t>& bytes);

    VirtualDfuDevice& device_;
};

}  // namespace virtual_dfu::testing
