// The DfuSe extensions over DFU requests: commands sent as DNLOAD block 0,
// data blocks placed relative to the address pointer, and the GETSTATUS
// exchange that carries each of them out while the device is busy.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "dfuse/dfu_requests.h"

namespace dfuse {

using SteadyTime = std::chrono::steady_clock::time_point;

// Waits between status requests. Returns false when the work is being
// stopped, possibly before the time has come.
class PollWaiter {
public:
    virtual ~PollWaiter() = default;
    virtual bool waitUntil(SteadyTime time) = 0;
};

enum class CommandFailure {
    None,
    Transfer,         // a request failed or went unanswered (usbError says how)
    DeviceError,      // the device reported an error status or dfuERROR
    StayedBusy,       // still busy after the busy limit
    UnexpectedState,  // a state that no command of ours leads to
    Stopped,          // the wait was cut short by a stop
};

struct CommandOutcome {
    CommandFailure failure = CommandFailure::None;
    UsbError usbError = UsbError::None;
    std::uint8_t deviceStatus = kStatusOk;
    DfuState lastState = DfuState::DfuIdle;
    SteadyTime nextPollAllowed{};  // for a stopped wait: when the device may be asked again

    bool ok() const { return failure == CommandFailure::None; }
    std::string describe() const;
};

// One busy answer from the device: gives up once it has been busy for longer
// than the limit since firstAsked, else waits out its poll timeout. False,
// with the failure set in outcome, when the polling must end.
bool waitOutBusyAnswer(PollWaiter& waiter, const DfuStatus& status, SteadyTime firstAsked,
                       SteadyTime answered, std::chrono::milliseconds limit,
                       CommandOutcome& outcome);

// The first data block; block n lands at pointer + (n - 2) * transfer size.
constexpr std::uint16_t kFirstDataBlock = 2;

class DfuseCommands {
public:
    DfuseCommands(DfuRequests& requests, PollWaiter& waiter, std::chrono::milliseconds busyLimit)
        : requests_(requests), waiter_(waiter), busyLimit_(busyLimit) {}

    CommandOutcome setAddress(std::uint32_t address);
    CommandOutcome eraseSector(std::uint32_t address);
    CommandOutcome writeBlock(std::uint16_t blockNumber, std::span<const std::uint8_t> bytes);

    // GETSTATUS until the device has carried out the last request, each
    // one no sooner than the device's poll timeout after the previous answer.
    CommandOutcome awaitCompletion();

private:
    CommandOutcome command(std::uint8_t code, std::uint32_t address);
    CommandOutcome download(std::uint16_t blockNumber, std::span<const std::uint8_t> bytes);

    DfuRequests& requests_;
    PollWaiter& waiter_;
    std::chrono::milliseconds busyLimit_;
};

}  // namespace dfuse
