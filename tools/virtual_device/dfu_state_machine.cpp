// The DFU 1.1 class requests and the DfuSe commands: which request is valid in
// which state, and what a download block does once the host asks for the
// status after it (dfuDNLOAD-SYNC -> dfuDNBUSY -> dfuDNLOAD-IDLE).
#include <algorithm>
#include <array>

#include "tools/virtual_device/device_model.h"

namespace virtual_dfu {

namespace {

// Turns DFU class requests into state changes, replies and effects on the simulated flash. A
// download is only stored when it arrives; the first GETSTATUS after it runs it through
// executePending, which picks runCommand or runWrite. These change the memory at once and hand
// back an Execution with a status and a modelled time, so the busy time is acted out afterwards in
// dfuDNBUSY. A GETSTATUS that finds the block already run calls finishBlock to reveal its result.
// The pending block, the address pointer and the faults in Model link these steps, so a block uses
// their values as they stand at its first GETSTATUS.
constexpr std::uint8_t kDfuInterface = 0;
constexpr std::size_t kStatusLength = 6;
// The poll timeout has three bytes in the status reply, so larger values cannot be sent.
constexpr std::uint32_t kMaxPollTimeoutMs = 0xFFFFFF;
constexpr std::array<std::uint8_t, 4> kSupportedCommands{
    static_cast<std::uint8_t>(DfuseCommand::GetCommands),
    static_cast<std::uint8_t>(DfuseCommand::SetAddressPointer),
    static_cast<std::uint8_t>(DfuseCommand::Erase),
    static_cast<std::uint8_t>(DfuseCommand::ReadUnprotect)};

bool isInRequest(DfuRequest request) {
    return request == DfuRequest::Upload || request == DfuRequest::GetStatus ||
           request == DfuRequest::GetState;
}

// Reads command[0], so the block must not be empty; download handles empty data before calling
// this. Five bytes are the command and a 32-bit address, while an erase of one byte is a mass
// erase.
bool isWellFormedCommand(std::span<const std::uint8_t> command) {
    switch (static_cast<DfuseCommand>(command[0])) {
        case DfuseCommand::SetAddressPointer:
            return command.size() == 5;
        case DfuseCommand::Erase:
            return command.size() == 1 || command.size() == 5;
        case DfuseCommand::ReadUnprotect:
            return command.size() == 1;
        // The command list is read by uploading block 0, so as a download this command is refused.
        case DfuseCommand::GetCommands:
            break;
    }
    return false;
}

// The address is little-endian after the command byte: 21 00 40 00 08 gives 0x08004000. Needs all
// five bytes, which isWellFormedCommand has checked.
std::uint32_t addressIn(std::span<const std::uint8_t> command) {
    return std::uint32_t{command[1]} | std::uint32_t{command[2]} << 8 |
           std::uint32_t{command[3]} << 16 | std::uint32_t{command[4]} << 24;
}

// Rounds up so that a host waiting as told does not poll too early: 1.2 ms left becomes 2. A busy
// time already past would be negative and becomes 0.
std::uint32_t pollTimeoutMs(Clock::duration remaining) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, kMaxPollTimeoutMs));
}

ControlReply answered(std::size_t length) {
    return {ControlOutcome::Answered, length};
}

}  // namespace

// What one download block does: an error found at once, or a busy time and
// the status that ends it.
struct VirtualDfuDevice::Model::Execution {
    // An error here skips dfuDNBUSY: the GETSTATUS that runs the block already reports dfuERROR.
    DfuStatus immediate = DfuStatus::Ok;
    // Held back until the busy time is over, as a real erase or write failure would be.
    DfuStatus completion = DfuStatus::Ok;
    // At speed factor 1; executePending scales it for the actual wait.
    std::chrono::microseconds modelled{0};
    bool flashOperation = false;  // erase or write: the busy-forever fault may catch it
    bool restart = false;
};

ControlReply VirtualDfuDevice::Model::handleDfuRequest(const dfuse::ControlSetup& setup,
                                                       std::span<std::uint8_t> data,
                                                       time_point now) {
    const auto request = static_cast<DfuRequest>(setup.request);
    const bool in = (setup.requestType & dfuse::kRequestDirectionIn) != 0;
    // The direction bit must agree with the request, so the handlers below can rely on data being
    // a buffer to fill for IN requests and the host's bytes for OUT.
    if ((setup.requestType & kRecipientMask) != kRecipientInterface ||
        setup.index != kDfuInterface ||
        setup.request > static_cast<std::uint8_t>(DfuRequest::Abort) ||
        in != isInRequest(request)) {
        return refuse();
    }
    // Any other request during a busy time, even ABORT, is an error. It does not undo the erase or
    // write, which has already changed the memory.
    if (state == DfuState::DfuDnbusy && request != DfuRequest::GetStatus) {
        return refuse();
    }
    switch (request) {
        case DfuRequest::Dnload:
            return download(setup, data);
        case DfuRequest::Upload:
            return upload(setup, data, now);
        case DfuRequest::GetStatus:
            return getStatus(data, now);
        case DfuRequest::ClrStatus:
            // Clearing without an error is itself refused and puts the device in dfuERROR; a
            // second CLRSTATUS then succeeds.
            if (state != DfuState::DfuError) {
                return refuse();
            }
            state = DfuState::DfuIdle;
            status = DfuStatus::Ok;
            return answered(0);
        case DfuRequest::GetState:
            if (data.empty()) {
                return refuse();
            }
            // Only looks at the state: unlike GETSTATUS it does not start a pending block.
            data[0] = static_cast<std::uint8_t>(state);
            return answered(1);
        case DfuRequest::Abort:
            if (state != DfuState::DfuIdle && state != DfuState::DfuDnloadIdle &&
                state != DfuState::DfuUploadIdle) {
                return refuse();
            }
            state = DfuState::DfuIdle;
            return answered(0);
        case DfuRequest::Detach:
            break;  // only meaningful in application mode
    }
    return refuse();
}

ControlReply VirtualDfuDevice::Model::refuse() {
    // A stuck device stays stuck; an error keeps its first cause.
    if (!stuck && state != DfuState::DfuError) {
        state = DfuState::DfuError;
        status = DfuStatus::ErrStalledPacket;
    }
    return {ControlOutcome::Stalled, 0};
}

// Checks and stores the block without touching the memory. The bytes are copied because they are
// needed again at the next GETSTATUS, after this call's buffer may be gone.
ControlReply VirtualDfuDevice::Model::download(const dfuse::ControlSetup& setup,
                                               std::span<std::uint8_t> data) {
    if (state != DfuState::DfuIdle && state != DfuState::DfuDnloadIdle) {
        return refuse();
    }
    if (data.empty()) {
        // An empty download ends the transfer and leads to the restart, so it is accepted only
        // after a block has completed, not straight from dfuIDLE.
        if (state != DfuState::DfuDnloadIdle) {
            return refuse();
        }
        state = DfuState::DfuManifestSync;
        return answered(0);
    }
    const std::uint16_t block = setup.value;
    // Block 0 carries a command and data starts at block 2, so block 1 has no meaning. Refusing it
    // here also keeps it away from blockAddress, which cannot handle it.
    if (data.size() > options.transferSize || block == 1 ||
        (block == 0 && !isWellFormedCommand(data))) {
        return refuse();
    }
    pendingBlock = block;
    pendingData.assign(data.begin(), data.end());
    pendingExecuted = false;
    state = DfuState::DfuDnloadSync;
    return answered(data.size());
}

ControlReply VirtualDfuDevice::Model::upload(const dfuse::ControlSetup& setup,
                                             std::span<std::uint8_t> data, time_point now) {
    if ((state != DfuState::DfuIdle && state != DfuState::DfuUploadIdle) || data.empty() ||
        data.size() > options.transferSize || setup.value == 1) {
        return refuse();
    }
    // Block 0 is exempt: the command list stays readable while memory uploads are refused.
    if (setup.value >= 2 && faults.refuseUploads && triggered(*faults.refuseUploads, now)) {
        return refuse();
    }
    std::size_t length = 0;
    if (setup.value == 0) {
        // A host asking for more than these four bytes gets a short answer and the state returns
        // to dfuIDLE; one asking for exactly four stays in dfuUPLOAD-IDLE.
        length = std::min(data.size(), kSupportedCommands.size());
        std::copy_n(kSupportedCommands.begin(), length, data.begin());
    } else {
        const std::uint64_t address = blockAddress(setup.value);
        // Only the first byte must lie in the memory; the length is cut at its end below. With 512
        // bytes left, a request for 2048 returns 512.
        if (!memory().contains(address)) {
            state = DfuState::DfuError;
            status = DfuStatus::ErrAddress;
            return {ControlOutcome::Stalled, 0};
        }
        const auto start = static_cast<std::uint32_t>(address);
        length = std::min<std::size_t>(data.size(), memory().base() + memory().size() - address);
        const auto bytes = memory().read(start, length);
        std::copy(bytes.begin(), bytes.end(), data.begin());
        ++counters.blocksRead;
        counters.bytesRead += length;
    }
    // A short frame ends the upload.
    state = length < data.size() ? DfuState::DfuIdle : DfuState::DfuUploadIdle;
    return answered(length);
}

ControlReply VirtualDfuDevice::Model::getStatus(std::span<std::uint8_t> data, time_point now) {
    Clock::duration pollTimeout{};
    switch (state) {
        case DfuState::DfuDnloadSync:
            // Already run means the busy time has ended and only the result is left to report.
            if (pendingExecuted) {
                finishBlock();
            } else {
                executePending(now, pollTimeout);
            }
            break;
        case DfuState::DfuDnbusy:
            // Announces what is left of the wait, so repeated polls see it shrink; a stuck device
            // repeats the same value.
            pollTimeout = stuck ? stuckPollTimeout : busyUntil - now;
            break;
        case DfuState::DfuManifestSync:
            // Not manifestation tolerant: the device restarts once it has said so.
            state = DfuState::DfuManifest;
            restartAt = now;
            break;
        default:
            break;
    }
    const std::uint32_t pollMs = pollTimeoutMs(pollTimeout);
    // Built after the switch, so it carries the state just entered. The timeout goes low byte
    // first: 500 ms is 0x0001F4, sent as F4 01 00.
    const std::array<std::uint8_t, kStatusLength> reply{
        static_cast<std::uint8_t>(status),      static_cast<std::uint8_t>(pollMs & 0xFF),
        static_cast<std::uint8_t>(pollMs >> 8), static_cast<std::uint8_t>(pollMs >> 16),
        static_cast<std::uint8_t>(state),       0};
    const std::size_t length = std::min(data.size(), reply.size());
    std::copy_n(reply.begin(), length, data.begin());
    return answered(length);
}

void VirtualDfuDevice::Model::executePending(time_point now, Clock::duration& pollTimeout) {
    pendingExecuted = true;
    const Execution execution =
        pendingBlock == 0 ? runCommand(pendingData) : runWrite(pendingBlock, pendingData);
    // Counted unscaled, and also for operations that fail after their busy time or get stuck.
    counters.modelledBusyTime += execution.modelled;
    if (execution.immediate != DfuStatus::Ok) {
        state = DfuState::DfuError;
        status = execution.immediate;
        return;
    }
    completion = execution.completion;
    const Clock::duration busy = scaled(execution.modelled);
    // An erase or write rejected at once has returned above, so it does not use up this fault.
    // Read unprotect is not marked as a flash operation and cannot be caught either.
    if (execution.flashOperation && faults.busyForever && !busyForeverUsed &&
        triggered(*faults.busyForever, now)) {
        busyForeverUsed = true;
        stuck = true;
        stuckPollTimeout = busy;
        pollTimeout = busy;
        state = DfuState::DfuDnbusy;
        return;
    }
    if (execution.restart) {
        // The same moment as busyUntil, so the device stays on the bus until the wipe's busy time
        // is over.
        restartAt = now + busy;
    }
    // DfuSe hosts expect dfuDNBUSY from the GETSTATUS that starts a command
    // or a write, even when the work takes no time; the next one ends it.
    state = DfuState::DfuDnbusy;
    busyUntil = now + busy;
    pollTimeout = busy;
}

void VirtualDfuDevice::Model::finishBlock() {
    if (completion == DfuStatus::Ok) {
        state = DfuState::DfuDnloadIdle;
    } else {
        state = DfuState::DfuError;
        status = completion;
    }
}

VirtualDfuDevice::Model::Execution VirtualDfuDevice::Model::runCommand(
    std::span<const std::uint8_t> command) {
    Execution execution;
    // Returns the status of the first matching fault in list order. A fault without an address
    // matches every erase, and covers is then not called.
    const auto failingErase = [this](auto covers) {
        for (const OperationFault& fault : faults.failingOperations) {
            if (fault.kind == OperationKind::Erase && (!fault.address || covers(*fault.address))) {
                return std::optional<DfuStatus>(fault.status);
            }
        }
        return std::optional<DfuStatus>();
    };
    switch (static_cast<DfuseCommand>(command[0])) {
        case DfuseCommand::SetAddressPointer: {
            const std::uint32_t address = addressIn(command);
            // A rejected address leaves the previous pointer in force.
            if (!memory().contains(address)) {
                execution.immediate = DfuStatus::ErrAddress;
            } else {
                addressPointer = address;
            }
            break;
        }
        case DfuseCommand::Erase: {
            execution.flashOperation = true;
            if (command.size() == 1) {
                // Erases are counted even when a fault makes them fail, whereas runWrite counts
                // only writes that succeed.
                ++counters.massErases;
                execution.modelled = memory().massEraseTime();
                const auto failure = failingErase(
                    [this](std::uint32_t address) { return memory().contains(address); });
                if (failure) {
                    execution.completion = *failure;
                } else {
                    memory().eraseAll();
                }
                break;
            }
            // Any address inside a sector selects the whole sector, not just the bytes from that
            // address on.
            const auto sector = memory().sectorAt(addressIn(command));
            if (!sector) {
                execution.immediate = DfuStatus::ErrAddress;
                break;
            }
            ++counters.sectorErases[sector->start];
            execution.modelled = sector->eraseTime;
            const auto failure = failingErase([&sector](std::uint32_t address) {
                // Subtracting instead of computing the sector's end avoids 32-bit overflow at the
                // top of the address space; the first test keeps the subtraction from wrapping.
                return address >= sector->start && address - sector->start < sector->size;
            });
            if (failure) {
                execution.completion = *failure;
            } else {
                memory().erase(*sector);
            }
            break;
        }
        case DfuseCommand::ReadUnprotect:
            // Lifting the protection wipes the flash and restarts the chip.
            for (FlashMemory& each : memories) {
                // The times add up over the memories, and erase faults are not consulted.
                execution.modelled += each.massEraseTime();
                each.eraseAll();
            }
            execution.restart = true;
            break;
        case DfuseCommand::GetCommands:
            break;
    }
    return execution;
}

// Needs block >= 2, since the unsigned subtraction would wrap below that. With the pointer at
// 0x08004000 and 2048-byte spacing, block 5 lands 3 * 2048 bytes on, at 0x08005800. The 64-bit
// result keeps an address past 4 GiB from wrapping back into a valid one.
std::uint64_t VirtualDfuDevice::Model::blockAddress(std::uint16_t block) const {
    const std::uint16_t spacing = faults.placeBlocksBy.value_or(options.transferSize);
    return addressPointer + std::uint64_t{block - 2u} * spacing;
}

VirtualDfuDevice::Model::Execution VirtualDfuDevice::Model::runWrite(
    std::uint16_t block, std::span<const std::uint8_t> bytes) {
    Execution execution;
    const std::uint64_t address = blockAddress(block);
    // The whole block must fit: unlike an upload, a write crossing the end is not shortened but
    // rejected.
    if (!memory().contains(address, bytes.size())) {
        execution.immediate = DfuStatus::ErrAddress;
        return execution;
    }
    const auto start = static_cast<std::uint32_t>(address);
    // Checked before the faults, so a write onto used bytes reports this error at once, even where
    // a fault is set.
    if (!memory().isErased(start, bytes.size())) {
        execution.immediate = DfuStatus::ErrCheckErased;
        return execution;
    }
    execution.flashOperation = true;
    execution.modelled = memory().programTime(bytes.size());
    for (const OperationFault& fault : faults.failingOperations) {
        if (fault.kind == OperationKind::Write &&
            (!fault.address ||
             (*fault.address >= start && *fault.address - start < bytes.size()))) {
            execution.completion = fault.status;
            // Leaves before program, so the memory and the write counters stay as they were.
            return execution;
        }
    }
    memory().program(start, bytes);
    // Must follow program, as the flip acts on the stored byte: 0xA5 becomes 0xA4. An address
    // listed twice is flipped twice and ends up correct.
    for (const std::uint32_t weak : faults.weakBytes) {
        if (weak >= start && weak - start < bytes.size()) {
            memory().flipLowestBit(weak);
        }
    }
    ++counters.blocksWritten;
    counters.bytesWritten += bytes.size();
    return execution;
}

}  // namespace virtual_dfu
