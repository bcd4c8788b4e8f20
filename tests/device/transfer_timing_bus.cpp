// Times DFU requests on their way to the device they are meant for.
#include "transfer_timing_bus.h"

namespace transfer_timing {
namespace {

// Puts a timer around each device opened through the bus, so that a control transfer runs on the
// inner device first and its duration is then filed under the download it belongs to. A GETSTATUS
// does not say what it follows, so last_ carries the kind of the latest download from one record()
// call to the next. The sums and last_ belong to the bus and are shared by its devices under one
// mutex. take() ends one measuring period and begins the next.
constexpr std::uint8_t kDfuRequestType = 0x21;  // class, interface; direction bit aside
constexpr std::uint8_t kDownload = 1;
constexpr std::uint8_t kGetStatus = 3;
constexpr std::uint8_t kEraseCommand = 0x41;
constexpr std::uint8_t kSetAddressCommand = 0x21;

class TimedDevice final : public dfuse::UsbDevice {
public:
    TimedDevice(std::unique_ptr<dfuse::UsbDevice> inner, TransferTimingBus& bus)
        : inner_(std::move(inner)), bus_(bus) {}

    dfuse::TransferResult controlTransfer(const dfuse::ControlSetup& setup,
                                          std::span<std::uint8_t> data,
                                          std::chrono::milliseconds timeout) override {
        const auto start = std::chrono::steady_clock::now();
        const dfuse::TransferResult result = inner_->controlTransfer(setup, data, timeout);
        const Milliseconds time = std::chrono::steady_clock::now() - start;
        // A failed transfer enters no sum and leaves last_ as it was.
        if (result.ok()) {
            bus_.record(setup, data, time);
        }
        return result;
    }

    dfuse::UsbError claimInterface(std::uint8_t interfaceNumber) override {
        return inner_->claimInterface(interfaceNumber);
    }

    dfuse::UsbError releaseInterface(std::uint8_t interfaceNumber) override {
        return inner_->releaseInterface(interfaceNumber);
    }

    dfuse::UsbError setAlternateSetting(std::uint8_t interfaceNumber,
                                        std::uint8_t alternateSetting) override {
        return inner_->setAlternateSetting(interfaceNumber, alternateSetting);
    }

private:
    std::unique_ptr<dfuse::UsbDevice> inner_;
    // A plain reference, so the bus has to outlive the devices it opened.
    TransferTimingBus& bus_;
};

void add(Sum& sum, Milliseconds time) {
    sum.time += time;
    ++sum.count;
}

}  // namespace

std::vector<dfuse::UsbInterfaceInfo> TransferTimingBus::listDfuInterfaces() {
    return inner_->listDfuInterfaces();
}

dfuse::OpenResult TransferTimingBus::open(std::string_view path) {
    dfuse::OpenResult opened = inner_->open(path);
    // A failed open has no device to wrap and goes back as the inner bus gave it.
    if (opened.device) {
        opened.device = std::make_unique<TimedDevice>(std::move(opened.device), *this);
    }
    return opened;
}

TransferTimes TransferTimingBus::take() {
    const std::lock_guard lock(mutex_);
    TransferTimes taken = times_;
    times_ = {};
    // Without this, a GETSTATUS right after take() would be credited to a download of the period
    // before.
    last_ = LastDownload::None;
    return taken;
}

void TransferTimingBus::record(const dfuse::ControlSetup& setup, std::span<const std::uint8_t> data,
                               Milliseconds time) {
    // Masking the direction bit lets both 0x21 (download) and 0xA1 (status read) through. Other
    // requests, such as SET_INTERFACE, return here and do not disturb last_.
    if ((setup.requestType & ~dfuse::kRequestDirectionIn) != kDfuRequestType) {
        return;
    }
    const std::lock_guard lock(mutex_);
    if (setup.request == kDownload) {
        // Block numbers from 2 up carry data. Number 0 carries a command: one command byte and a
        // four-byte address make the five bytes tested below. A lone 0x41 byte, a mass erase,
        // therefore ends up as None.
        if (setup.value >= 2) {
            add(times_.block, time);
            last_ = LastDownload::Block;
        } else if (setup.value == 0 && data.size() == 5 && data[0] == kEraseCommand) {
            add(times_.eraseCommand, time);
            last_ = LastDownload::Erase;
        } else if (setup.value == 0 && data.size() == 5 && data[0] == kSetAddressCommand) {
            add(times_.addressCommand, time);
            last_ = LastDownload::Address;
        } else {
            last_ = LastDownload::None;
        }
    } else if (setup.request == kGetStatus) {
        // last_ is kept after a status read, so an erase followed by two reads adds one to
        // eraseCommand.count and two to eraseStatus.count.
        switch (last_) {
            case LastDownload::Erase:
                add(times_.eraseStatus, time);
                break;
            case LastDownload::Address:
                add(times_.addressStatus, time);
                break;
            case LastDownload::Block:
                add(times_.blockStatus, time);
                break;
            case LastDownload::None:
                break;
        }
    } else {
        // Another DFU request in between breaks the link, and status reads after it are left out
        // until the next download.
        last_ = LastDownload::None;
    }
}

}  // namespace transfer_timing
