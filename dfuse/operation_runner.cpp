// One erase or write, request by request, with the recovery that leaves the
// device usable for the next operation whatever went wrong.
#include "dfuse/operation_runner.h"

#include <algorithm>
#include <thread>

#include "dfuse/dfu_requests.h"
#include "dfuse/message_format.h"

namespace dfuse {

bool StopSignal::waitUntil(SteadyTime time) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, token_, time, [] { return false; });
    return !token_.stop_requested();
}

namespace {

// For the waits of the recovery after a stop, which must not be cut short.
class PlainWaiter final : public PollWaiter {
public:
    bool waitUntil(SteadyTime time) override {
        std::this_thread::sleep_until(time);
        return true;
    }
};

CommandOutcome transferFailure(UsbError error) {
    CommandOutcome outcome;
    outcome.failure = CommandFailure::Transfer;
    outcome.usbError = error;
    return outcome;
}

class Run {
public:
    Run(UsbDevice& device, std::uint8_t interfaceNumber, const OperationPlan& plan,
        StopSignal& stop, std::atomic<std::uint8_t>& percent, const RunLimits& limits)
        : requests_(device, interfaceNumber),
          commands_(requests_, stop, limits.busyLimit),
          plan_(plan),
          stop_(stop),
          percent_(percent),
          limits_(limits) {}

    RunOutcome run() {
        step_ = "making the device ready";
        CommandOutcome outcome = bringToIdle(stop_, limits_.busyLimit);
        if (outcome.ok()) {
            outcome = plan_.operation == OperationErase ? erase() : write();
        }
        if (!outcome.ok()) {
            return endAfter(outcome);
        }
        step_ = "returning the device to idle";
        const UsbError error = requests_.abort();
        if (error != UsbError::None) {
            return {false, false, step_ + ": " + describe(error)};
        }
        percent_.store(100);
        return {true, false, {}};
    }

private:
    // Brings the device from whatever an earlier operation left it in to
    // dfuIDLE: clears an error, aborts a download, waits out a busy spell.
    CommandOutcome bringToIdle(PollWaiter& waiter, std::chrono::milliseconds budget) {
        constexpr int kMostSteps = 8;  // more means the device ignores us
        const SteadyTime start = std::chrono::steady_clock::now();
        CommandOutcome outcome;
        for (int step = 0; step < kMostSteps; ++step) {
            const StatusResult answer = requests_.getStatus();
            if (!answer.ok()) {
                return transferFailure(answer.error);
            }
            const SteadyTime answered = std::chrono::steady_clock::now();
            outcome.lastState = answer.status.state;
            UsbError error = UsbError::None;
            switch (answer.status.state) {
                case DfuState::DfuIdle:
                    return outcome;
                case DfuState::DfuError:
                    error = requests_.clearStatus();
                    break;
                case DfuState::DownloadIdle:
                case DfuState::UploadIdle:
                    error = requests_.abort();
                    break;
                case DfuState::DownloadSync:
                case DfuState::DownloadBusy:
                case DfuState::ManifestSync:
                case DfuState::Manifest:
                    if (!waitOutBusyAnswer(waiter, answer.status, start, answered, budget,
                                           outcome)) {
                        return outcome;
                    }
                    --step;  // waiting is no step towards idle
                    break;
                default:
                    outcome.failure = CommandFailure::UnexpectedState;
                    return outcome;
            }
            if (error != UsbError::None) {
                return transferFailure(error);
            }
        }
        outcome.failure = CommandFailure::UnexpectedState;
        return outcome;
    }

    CommandOutcome stoppedBetweenCommands() const {
        CommandOutcome outcome;
        outcome.failure = CommandFailure::Stopped;
        outcome.lastState = DfuState::DownloadIdle;
        outcome.nextPollAllowed = std::chrono::steady_clock::now();
        return outcome;
    }

    void showProgress(std::uint64_t done, std::uint64_t total) {
        // 100 is kept for the very end, after the device is idle again.
        const std::uint64_t share = total == 0 ? 99 : done * 100 / total;
        percent_.store(static_cast<std::uint8_t>(std::min<std::uint64_t>(share, 99)));
    }

    CommandOutcome erase() {
        const std::size_t total = plan_.sectors.size();
        for (std::size_t done = 0; done < total; ++done) {
            if (stop_.stopRequested()) {
                return stoppedBetweenCommands();
            }
            const SectorToErase& sector = plan_.sectors[done];
            step_ = formatMessage("erasing the sector at {}", hex(sector.address, 8));
            const CommandOutcome outcome = commands_.eraseSector(sector.address);
            if (!outcome.ok()) {
                return outcome;
            }
            showProgress(done + 1, total);
        }
        return {};
    }

    CommandOutcome write() {
        std::uint64_t total = 0;
        for (const BlockToWrite& block : plan_.blocks) {
            total += block.bytes.size();
        }
        std::uint64_t done = 0;
        std::uint64_t pointer = 0;
        std::uint32_t nextBlock = 0;  // 0: the address pointer must be set first
        const std::uint64_t transferSize = plan_.transferSize;
        for (const BlockToWrite& block : plan_.blocks) {
            if (stop_.stopRequested()) {
                return stoppedBetweenCommands();
            }
            // Consecutive blocks follow from the pointer; anything else, or a
            // block number that would overflow, moves the pointer.
            const bool follows = nextBlock != 0 && nextBlock <= 0xFFFF &&
                                 block.address == pointer + (nextBlock - 2) * transferSize;
            if (!follows) {
                step_ = formatMessage("setting the address {}", hex(block.address, 8));
                const CommandOutcome outcome = commands_.setAddress(block.address);
                if (!outcome.ok()) {
                    return outcome;
                }
                pointer = block.address;
                nextBlock = kFirstDataBlock;
            }
            step_ = formatMessage("writing at {}", hex(block.address, 8));
            const CommandOutcome outcome =
                commands_.writeBlock(static_cast<std::uint16_t>(nextBlock), block.bytes);
            if (!outcome.ok()) {
                return outcome;
            }
            ++nextBlock;
            done += block.bytes.size();
            showProgress(done, total);
        }
        return {};
    }

    // The percent stays where it stood; the device, where it is still there,
    // is left without error and out of the download.
    RunOutcome endAfter(const CommandOutcome& outcome) {
        if (outcome.failure == CommandFailure::Stopped) {
            settleAfterStop(outcome);
            return {false, true, {}};
        }
        const std::string error = step_ + ": " + outcome.describe();
        const bool gone =
            outcome.failure == CommandFailure::Transfer && outcome.usbError == UsbError::NoDevice;
        // A device that no longer answers would hold a stop up for another
        // transfer timeout.
        const bool silentWhileStopping = outcome.failure == CommandFailure::Transfer &&
                                         outcome.usbError == UsbError::Timeout &&
                                         stop_.stopRequested();
        if (gone || silentWhileStopping) {
            return {false, false, error};
        }
        const bool inError =
            outcome.failure == CommandFailure::DeviceError ||
            (outcome.failure == CommandFailure::Transfer && outcome.usbError == UsbError::Stall);
        if (inError) {
            requests_.clearStatus();
        } else {
            requests_.abort();
        }
        return {false, false, error};
    }

    void settleAfterStop(const CommandOutcome& outcome) {
        const SteadyTime now = std::chrono::steady_clock::now();
        if (outcome.nextPollAllowed - now > limits_.stopGrace) {
            return;  // the next operation's start waits for the device instead
        }
        PlainWaiter waiter;
        waiter.waitUntil(outcome.nextPollAllowed);
        bringToIdle(waiter, limits_.stopGrace);
    }

    DfuRequests requests_;
    DfuseCommands commands_;
    const OperationPlan& plan_;
    StopSignal& stop_;
    std::atomic<std::uint8_t>& percent_;
    const RunLimits& limits_;
    std::string step_;
};

}  // namespace

RunOutcome runOperation(UsbDevice& device, std::uint8_t interfaceNumber, const OperationPlan& plan,
                        StopSignal& stop, std::atomic<std::uint8_t>& percent,
                        const RunLimits& limits) {
    return Run(device, interfaceNumber, plan, stop, percent, limits).run();
}

}  // namespace dfuse
