// A USB bus that passes everything to another bus and times each DFU
// request on the way, sorted by what it belongs to: an erase or a write.
// The flash benchmark takes the transfer times of the least the device
// allows from the very transfers of our own run, so that the drift of the
// virtual device's transport over a long run cancels out.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

#include "dfuse/usb_transport.h"

namespace transfer_timing {

using Milliseconds = std::chrono::duration<double, std::milli>;

struct Sum {
    Milliseconds time{0};
    std::size_t count = 0;
    Milliseconds mean() const { return count == 0 ? Milliseconds(0) : time / count; }
};

// GETSTATUS counts towards the download that came before it.
struct TransferTimes {
    Sum eraseCommand;
    Sum eraseStatus;
    Sum addressCommand;
    Sum addressStatus;
    Sum block;
    Sum blockStatus;
};

class TransferTimingBus final : public dfuse::UsbBus {
public:
    explicit TransferTimingBus(std::shared_ptr<dfuse::UsbBus> inner) : inner_(std::move(inner)) {}

    std::vector<dfuse::UsbInterfaceInfo> listDfuInterfaces() override;
    dfuse::OpenResult open(std::string_view path) override;

    // The times since the last call, and a fresh start.
    TransferTimes take();

    // For the devices this bus opened.
    void record(const dfuse::ControlSetup& setup, std::span<const std::uint8_t> data,
                Milliseconds time);

private:
    enum class LastDownload { None, Erase, Address, Block };

    std::shared_ptr<dfuse::UsbBus> inner_;
    std::mutex mutex_;
    TransferTimes times_;
    LastDownload last_ = LastDownload::None;
};

}  // namespace transfer_timing
