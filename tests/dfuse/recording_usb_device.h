// A USB device for protocol tests: it records every request it is sent, with
// the time it arrived, and answers from a script of replies, so a test can
// put any answer or fault at any point of an exchange.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dfuse/dfu_requests.h"
#include "dfuse/usb_transport.h"

namespace dfuse::testing {

struct RecordedRequest {
    ControlSetup setup;
    std::vector<std::uint8_t> sent;  // the data of a host-to-device request
    std::size_t requestedLength = 0;
    std::chrono::steady_clock::time_point at;
};

struct ScriptedReply {
    UsbError error = UsbError::None;
    std::vector<std::uint8_t> answer;  // what a device-to-host request reads
};

ScriptedReply statusReply(DfuState state, std::uint32_t pollTimeoutMs = 0,
                          std::uint8_t status = kStatusOk);
ScriptedReply failureReply(UsbError error);
// For a request the device simply accepts.
ScriptedReply acceptReply();
// For an UPLOAD: these bytes.
ScriptedReply dataReply(std::vector<std::uint8_t> bytes);

// One line per DFU request: "DNLOAD 0 [41 00 40 00 08]", "DNLOAD 2 (2048
// bytes)", "UPLOAD 2 (2048 bytes)", "GETSTATUS", "ABORT"...
std::vector<std::string> described(const std::vector<RecordedRequest>& requests);

class RecordingUsbDevice : public UsbDevice {
public:
    // Replies are used in order; once they run out, every request is
    // accepted with no data and a status request says dfuIDLE.
    void script(std::vector<ScriptedReply> replies);
    std::vector<RecordedRequest> requests() const;
    // Called before each request is answered, outside the device's lock.
    void onEachRequest(std::function<void()> hook);

    TransferResult controlTransfer(const ControlSetup& setup, std::span<std::uint8_t> data,
                                   std::chrono::milliseconds timeout) override;
    UsbError claimInterface(std::uint8_t) override { return UsbError::None; }
    UsbError releaseInterface(std::uint8_t) override { return UsbError::None; }
    UsbError setAlternateSetting(std::uint8_t, std::uint8_t) override { return UsbError::None; }

private:
    mutable std::mutex mutex_;
    std::deque<ScriptedReply> replies_;
    std::vector<RecordedRequest> requests_;
    std::function<void()> hook_;
};

}  // namespace dfuse::testing
