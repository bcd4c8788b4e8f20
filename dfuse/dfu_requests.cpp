// DFU class requests as control transfers: type class, recipient interface.
#include "dfuse/dfu_requests.h"

#include <algorithm>
#include <array>

#include "dfuse/little_endian.h"

namespace dfuse {
namespace {

// Class request (0x20) to an interface (0x01), from host to device. For requests that the device
// answers, send adds the direction bit, which makes it 0xA1.
constexpr std::uint8_t kRequestTypeClassInterface = 0x21;

enum DfuRequest : std::uint8_t {
    kDetach = 0,
    kDownload = 1,
    kUpload = 2,
    kGetStatus = 3,
    kClearStatus = 4,
    kGetState = 5,
    kAbort = 6,
};

// A request that moved fewer bytes than it must is as good as failed.
UsbError shortIsFailure(const TransferResult& result, std::size_t needed) {
    if (!result.ok()) {
        return result.error;
    }
    return result.transferred < needed ? UsbError::Other : UsbError::None;
}

}  // namespace

TransferResult DfuRequests::send(std::uint8_t request, std::uint16_t value,
                                 std::span<std::uint8_t> data, bool toHost) {
    ControlSetup setup;
    setup.requestType =
        static_cast<std::uint8_t>(kRequestTypeClassInterface | (toHost ? kRequestDirectionIn : 0));
    setup.request = request;
    setup.value = value;
    setup.index = interfaceNumber_;
    return device_.controlTransfer(setup, data, kTransferTimeout);
}

UsbError DfuRequests::download(std::uint16_t blockNumber, std::span<const std::uint8_t> data) {
    // The transfer takes a writable span while the caller's data is const, so it goes through this
    // buffer. The buffer is a member so that its memory is reused from block to block.
    outgoing_.assign(data.begin(), data.end());
    // A block that was only partly sent counts as failed; an empty one needs no bytes and fails
    // only on a transfer error.
    return shortIsFailure(send(kDownload, blockNumber, outgoing_, false), data.size());
}

TransferResult DfuRequests::upload(std::uint16_t blockNumber, std::span<std::uint8_t> data) {
    // A short answer is no failure here: the caller gets the transfer result and must look at the
    // number of bytes moved.
    return send(kUpload, blockNumber, data, true);
}

StatusResult DfuRequests::getStatus() {
    std::array<std::uint8_t, 6> answer{};
    const UsbError error = shortIsFailure(send(kGetStatus, 0, answer, true), answer.size());
    if (error != UsbError::None) {
        // The status returned with an error is the default one, which reads as OK and idle, so
        // callers must test ok() first.
        return {error, {}};
    }
    DfuStatus status;
    status.status = answer[0];
    // Three bytes, lowest first: 64 00 00 in hex is 100 ms.
    status.pollTimeout = std::chrono::milliseconds(readU24(answer, 1));
    status.state = static_cast<DfuState>(answer[4]);
    return {UsbError::None, status};
}

UsbError DfuRequests::clearStatus() {
    // No data goes with this request, so there is no length to check and the transfer's error is
    // the whole answer.
    return send(kClearStatus, 0, {}, false).error;
}

StateResult DfuRequests::getState() {
    std::array<std::uint8_t, 1> answer{};
    const UsbError error = shortIsFailure(send(kGetState, 0, answer, true), answer.size());
    if (error != UsbError::None) {
        return {error, {}};
    }
    return {UsbError::None, static_cast<DfuState>(answer[0])};
}

UsbError DfuRequests::abort() {
    // Success means that the request went through. The state the device is in afterwards is not
    // read here; getState or getStatus tells it.
    return send(kAbort, 0, {}, false).error;
}

}  // namespace dfuse
