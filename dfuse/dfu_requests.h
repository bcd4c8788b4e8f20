// The DFU 1.1 class requests, sent on endpoint 0 to one DFU interface.
// Each answers with the transfer's error; GETSTATUS and GETSTATE also with
// what the device said.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "dfuse/usb_transport.h"

namespace dfuse {

enum class DfuState : std::uint8_t {
    AppIdle = 0,
    AppDetach = 1,
    DfuIdle = 2,
    DownloadSync = 3,
    DownloadBusy = 4,
    DownloadIdle = 5,
    ManifestSync = 6,
    Manifest = 7,
    ManifestWaitReset = 8,
    UploadIdle = 9,
    DfuError = 10,
};

constexpr std::uint8_t kStatusOk = 0x00;

struct DfuStatus {
    std::uint8_t status = kStatusOk;           // bStatus: 0 OK, else the device's error code
    std::chrono::milliseconds pollTimeout{0};  // wait at least this long before the next GETSTATUS
    DfuState state = DfuState::DfuIdle;
};

struct StatusResult {
    UsbError error = UsbError::None;
    DfuStatus status;

    bool ok() const { return error == UsbError::None; }
};

struct StateResult {
    UsbError error = UsbError::None;
    DfuState state = DfuState::DfuIdle;

    bool ok() const { return error == UsbError::None; }
};

class DfuRequests {
public:
    // How long one request may take before it counts as unanswered.
    static constexpr std::chrono::milliseconds kTransferTimeout{2000};

    DfuRequests(UsbDevice& device, std::uint8_t interfaceNumber)
        : device_(device), interfaceNumber_(interfaceNumber) {}

    UsbError download(std::uint16_t blockNumber, std::span<const std::uint8_t> data);
    TransferResult upload(std::uint16_t blockNumber, std::span<std::uint8_t> data);
    StatusResult getStatus();
    UsbError clearStatus();
    StateResult getState();
    UsbError abort();

private:
    TransferResult send(std::uint8_t request, std::uint16_t value, std::span<std::uint8_t> data,
                        bool toHost);

    UsbDevice& device_;
    std::uint8_t interfaceNumber_;
    std::vector<std::uint8_t> outgoing_;
};

}  // namespace dfuse
