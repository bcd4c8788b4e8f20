// The scripted, recording USB device of the protocol tests.
#include "recording_usb_device.h"

#include <algorithm>
#include <cstdio>

namespace dfuse::testing {

// Builds the replies that a test scripts, plays them back in place of a device and turns the
// recorded requests into readable lines. Each control transfer runs the hook, records the request
// and takes the next reply from the queue, so a script needs one reply per request, in either
// direction. A status reply is six bytes: status, three bytes of poll timeout with the low byte
// first, state and a zero, so 0x0102 ms goes out as 02 01 00. One mutex guards the queue, the
// record and the hook.
ScriptedReply statusReply(DfuState state, std::uint32_t pollTimeoutMs, std::uint8_t status) {
    return {UsbError::None,
            {status, static_cast<std::uint8_t>(pollTimeoutMs),
             static_cast<std::uint8_t>(pollTimeoutMs >> 8),
             static_cast<std::uint8_t>(pollTimeoutMs >> 16), static_cast<std::uint8_t>(state), 0}};
}

ScriptedReply failureReply(UsbError error) {
    return {error, {}};
}

ScriptedReply acceptReply() {
    return {};
}

ScriptedReply dataReply(std::vector<std::uint8_t> bytes) {
    return {UsbError::None, std::move(bytes)};
}

std::vector<std::string> described(const std::vector<RecordedRequest>& requests) {
    static const char* const kNames[] = {"DETACH",    "DNLOAD",   "UPLOAD", "GETSTATUS",
                                         "CLRSTATUS", "GETSTATE", "ABORT"};
    std::vector<std::string> lines;
    for (const auto& r : requests) {
        std::string line = r.setup.request < 7 ? kNames[r.setup.request] : "?";
        // Block 0 carries a command, shown byte by byte; at() throws if it holds fewer than five
        // bytes.
        if (r.setup.request == 1 && r.setup.value == 0) {
            char bytes[32];
            std::snprintf(bytes, sizeof bytes, " 0 [%02X %02X %02X %02X %02X]", r.sent.at(0),
                          r.sent.at(1), r.sent.at(2), r.sent.at(3), r.sent.at(4));
            line += bytes;
        } else if (r.setup.request == 1) {
            line += " " + std::to_string(r.setup.value) + " (" + std::to_string(r.sent.size()) +
                    " bytes)";
        } else if (r.setup.request == 2) {
            line += " " + std::to_string(r.setup.value) + " (" + std::to_string(r.requestedLength) +
                    " bytes)";
        }
        lines.push_back(line);
    }
    return lines;
}

void RecordingUsbDevice::script(std::vector<ScriptedReply> replies) {
    const std::lock_guard lock(mutex_);
    replies_.assign(replies.begin(), replies.end());
}

std::vector<RecordedRequest> RecordingUsbDevice::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void RecordingUsbDevice::onEachRequest(std::function<void()> hook) {
    const std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

TransferResult RecordingUsbDevice::controlTransfer(const ControlSetup& setup,
                                                   std::span<std::uint8_t> data,
                                                   std::chrono::milliseconds) {
    std::function<void()> hook;
    {
        const std::lock_guard lock(mutex_);
        // The hook is copied under the lock and called after its release, because a hook that
        // calls requests() would otherwise lock the same mutex twice.
        hook = hook_;
    }
    if (hook) {
        hook();
    }
    const std::lock_guard lock(mutex_);
    const bool toHost = (setup.requestType & kRequestDirectionIn) != 0;
    RecordedRequest record{setup, {}, data.size(), std::chrono::steady_clock::now()};
    if (!toHost) {
        record.sent.assign(data.begin(), data.end());
    }
    requests_.push_back(std::move(record));

    ScriptedReply reply = statusReply(DfuState::DfuIdle);
    if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
    } else if (!toHost) {
        reply = acceptReply();
    }
    // A scripted failure still uses up its reply and leaves its request in the record.
    if (reply.error != UsbError::None) {
        return {reply.error, 0};
    }
    if (!toHost) {
        return {UsbError::None, data.size()};
    }
    // A short answer gives a short count, and what does not fit is dropped: 6 status bytes into a
    // 4-byte buffer give 4.
    const std::size_t count = std::min(data.size(), reply.answer.size());
    std::copy_n(reply.answer.begin(), count, data.begin());
    return {UsbError::None, count};
}

}  // namespace dfuse::testing
