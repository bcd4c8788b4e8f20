// The inside of the virtual device: the DFU session, the memories, presence on
// the bus and the fault bookkeeping. The public class holds it under its lock;
// every function here expects that lock held and the current time passed in.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tools/virtual_device/flash_memory.h"
#include "tools/virtual_device/virtual_dfu_device.h"

namespace virtual_dfu {

struct VirtualDfuDevice::Model {
    using time_point = Clock::time_point;

    Model(const DeviceOptions& options, time_point now);

    ControlReply handleControl(const dfuse::ControlSetup& setup, std::span<std::uint8_t> data,
                               time_point now);
    // Lets time-driven changes happen: timed faults, the end of a busy time,
    // a restart, the return to the bus.
    void advance(time_point now);
    std::optional<time_point> nextPresenceChange() const;
    void plug();
    void unplug();
    void busReset();
    void setFaults(Faults newFaults, time_point now);

    const DeviceOptions& options;
    std::vector<FlashMemory> memories;
    double speedFactor;
    Counters counters;

    // Presence on the bus.
    bool present = true;
    bool manualUnplugged = false;
    std::optional<time_point> returnAt;   // away for a fault or a restart until then
    std::optional<time_point> restartAt;  // leaves the bus to restart then
    std::uint64_t attachment = 1;
    std::vector<bool> presenceChanges;  // not yet told to the listener
    bool answering = true;

    // Faults, with triggers counted from when they were set.
    Faults faults;
    time_point faultsSetAt;
    std::uint64_t answeredRequests = 0;
    std::uint64_t answeredAtFaultsSet = 0;
    bool unplugFired = false;
    bool stopAnsweringFired = false;
    bool busyForeverUsed = false;

    // The DFU session.
    DfuState state = DfuState::DfuIdle;
    DfuStatus status = DfuStatus::Ok;
    std::uint8_t alternate = 0;
    std::uint32_t addressPointer = 0;
    std::uint16_t pendingBlock = 0;
    std::vector<std::uint8_t> pendingData;
    bool pendingExecuted = false;
    DfuStatus completion = DfuStatus::Ok;  // reported when the busy time ends
    time_point busyUntil;
    bool stuck = false;                  // busy forever
    Clock::duration stuckPollTimeout{};  // what a stuck device keeps announcing

private:
    struct Execution;

    ControlReply handleDfuRequest(const dfuse::ControlSetup& setup, std::span<std::uint8_t> data,
                                  time_point now);
    ControlReply handleStandardRequest(const dfuse::ControlSetup& setup,
                                       std::span<std::uint8_t> data);
    ControlReply refuse();
    ControlReply download(const dfuse::ControlSetup& setup, std::span<std::uint8_t> data);
    ControlReply upload(const dfuse::ControlSetup& setup, std::span<std::uint8_t> data,
                        time_point now);
    ControlReply getStatus(std::span<std::uint8_t> data, time_point now);
    void executePending(time_point now, Clock::duration& pollTimeout);
    Execution runCommand(std::span<const std::uint8_t> command);
    Execution runWrite(std::uint16_t block, std::span<const std::uint8_t> bytes);
    // Where data block n lands: the address pointer plus (n - 2) block spacings.
    std::uint64_t blockAddress(std::uint16_t block) const;
    void finishBlock();

    bool triggered(const FaultTrigger& trigger, time_point now) const;
    std::optional<time_point> triggerTime(const FaultTrigger& trigger, time_point now) const;
    Clock::duration scaled(std::chrono::microseconds modelled) const;
    void leaveBus(std::optional<time_point> returnTime);
    void comeBack();
    void startSession();
    FlashMemory& memory() { return memories[alternate]; }
};

}  // namespace virtual_dfu
