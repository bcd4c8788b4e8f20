// A record of every request the device receives, one line each: time since
// the runner started, the setup packet, the outcome, the data (up to 16 bytes
// shown) and, for an accepted request that touches memory, what it does
// there ("erase 0x90010000", "read 0x90010800"). Wraps a device handle, so
// enumeration is logged as well.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "dfuse/usb_transport.h"
#include "tools/virtual_device_runner/memory_access_words.h"

namespace tavik::vdev {

class RequestLog {
public:
    // A file that cannot be opened leaves the log closed.
    explicit RequestLog(const std::filesystem::path& file);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    void write(const std::string& line);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class LoggedUsbDevice final : public dfuse::UsbDevice {
public:
    LoggedUsbDevice(std::unique_ptr<dfuse::UsbDevice> device, RequestLog& log,
                    std::uint16_t transferSize)
        : device_(std::move(device)), log_(log), words_(transferSize) {}

    dfuse::TransferResult controlTransfer(const dfuse::ControlSetup& setup,
                                          std::span<std::uint8_t> data,
                                          std::chrono::milliseconds timeout) override;
    dfuse::UsbError claimInterface(std::uint8_t interfaceNumber) override;
    dfuse::UsbError releaseInterface(std::uint8_t interfaceNumber) override;
    dfuse::UsbError setAlternateSetting(std::uint8_t interfaceNumber,
                                        std::uint8_t alternateSetting) override;

private:
    std::unique_ptr<dfuse::UsbDevice> device_;
    RequestLog& log_;
    MemoryAccessWords words_;
};

}  // namespace tavik::vdev
