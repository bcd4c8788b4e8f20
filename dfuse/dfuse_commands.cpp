// DfuSe commands and the busy wait that follows every download.
#include "dfuse/dfuse_commands.h"

#include <array>

#include "dfuse/dfu_status_words.h"
#include "dfuse/little_endian.h"
#include "dfuse/message_format.h"

namespace dfuse {
namespace {

// Sends DfuSe commands and data blocks to a device and polls until it has dealt with them. Address
// and erase commands are packed by command, data blocks go in as they are, and both pass through
// download, which ends in awaitCompletion. That loop leaves the verdict on a busy answer to
// waitOutBusyAnswer, which sleeps through the injected waiter. A CommandOutcome carries the result
// back, with the device's last answer in it.
constexpr std::uint8_t kSetAddressCommand = 0x21;
constexpr std::uint8_t kEraseCommand = 0x41;

}  // namespace

bool waitOutBusyAnswer(PollWaiter& waiter, const DfuStatus& status, SteadyTime firstAsked,
                       SteadyTime answered, std::chrono::milliseconds limit,
                       CommandOutcome& outcome) {
    // The limit is tested only when a busy answer arrives, so a wait may run past it. With a limit
    // of 1000 ms, a busy answer at 900 ms with a 500 ms poll timeout still waits until 1400 ms;
    // another busy answer then gives up.
    if (answered - firstAsked > limit) {
        outcome.failure = CommandFailure::StayedBusy;
        return false;
    }
    outcome.nextPollAllowed = answered + status.pollTimeout;
    if (!waiter.waitUntil(outcome.nextPollAllowed)) {
        outcome.failure = CommandFailure::Stopped;
        return false;
    }
    return true;
}

std::string CommandOutcome::describe() const {
    switch (failure) {
        case CommandFailure::None:
            return "done";
        case CommandFailure::Transfer:
            return dfuse::describe(usbError);
        case CommandFailure::DeviceError:
            return "the device reported " + deviceStatusInWords(deviceStatus);
        case CommandFailure::StayedBusy:
            return "the device stayed busy";
        case CommandFailure::UnexpectedState:
            return "the device went into state " + std::to_string(static_cast<int>(lastState));
        case CommandFailure::Stopped:
            break;
    }
    return "stopped";
}

CommandOutcome DfuseCommands::download(std::uint16_t blockNumber,
                                       std::span<const std::uint8_t> bytes) {
    const UsbError error = requests_.download(blockNumber, bytes);
    if (error != UsbError::None) {
        CommandOutcome outcome;
        outcome.failure = CommandFailure::Transfer;
        outcome.usbError = error;
        return outcome;
    }
    return awaitCompletion();
}

CommandOutcome DfuseCommands::command(std::uint8_t code, std::uint32_t address) {
    // The code comes first and the address follows in little-endian order, so erasing at
    // 0x08004000 sends 41 00 40 00 08.
    std::array<std::uint8_t, 5> bytes{code};
    writeU32(bytes, 1, address);
    return download(0, bytes);
}

CommandOutcome DfuseCommands::setAddress(std::uint32_t address) {
    return command(kSetAddressCommand, address);
}

CommandOutcome DfuseCommands::eraseSector(std::uint32_t address) {
    return command(kEraseCommand, address);
}

CommandOutcome DfuseCommands::writeBlock(std::uint16_t blockNumber,
                                         std::span<const std::uint8_t> bytes) {
    return download(blockNumber, bytes);
}

CommandOutcome DfuseCommands::awaitCompletion() {
    const SteadyTime start = std::chrono::steady_clock::now();
    CommandOutcome outcome;
    for (;;) {
        const StatusResult answer = requests_.getStatus();
        // Taken after the answer has come, because the device's poll timeout counts from there.
        const SteadyTime answered = std::chrono::steady_clock::now();
        if (!answer.ok()) {
            outcome.failure = CommandFailure::Transfer;
            outcome.usbError = answer.error;
            return outcome;
        }
        outcome.lastState = answer.status.state;
        outcome.deviceStatus = answer.status.status;
        // Tested before the switch, so that an error state is reported as DeviceError and not as
        // UnexpectedState.
        if (answer.status.status != kStatusOk || answer.status.state == DfuState::DfuError) {
            outcome.failure = CommandFailure::DeviceError;
            return outcome;
        }
        switch (answer.status.state) {
            case DfuState::DownloadIdle:
            case DfuState::DfuIdle:
                return outcome;
            case DfuState::DownloadSync:
            case DfuState::DownloadBusy:
                break;
            default:
                outcome.failure = CommandFailure::UnexpectedState;
                return outcome;
        }
        if (!waitOutBusyAnswer(waiter_, answer.status, start, answered, busyLimit_, outcome)) {
            return outcome;
        }
    }
}

}  // namespace dfuse
