// One erase, write or comparison, request by request, with the recovery that
// leaves the device usable for the next operation whatever went wrong.
#include "dfuse/operation_runner.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "dfuse/dfu_requests.h"
#include "dfuse/message_format.h"
#include "dfuse/update_contents.h"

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

// Progress weights of a smart write, by byte.
constexpr std::uint64_t kReadWeight = 1;
constexpr std::uint64_t kWriteWeight = 4;

RunOutcome failedRun(std::string error, bool deviceGone = false) {
    RunOutcome outcome;
    outcome.error = std::move(error);
    outcome.deviceGone = deviceGone;
    return outcome;
}

std::uint64_t bytesIn(std::span<const BlockToWrite> blocks) {
    std::uint64_t total = 0;
    for (const BlockToWrite& block : blocks) {
        total += block.bytes.size();
    }
    return total;
}

const FoundSector* findingFor(const EraseFindings& findings, const SectorToErase& sector) {
    const auto found = std::ranges::partition_point(
        findings, [&](const FoundSector& f) { return f.address < sector.address; });
    if (found == findings.end() || found->address != sector.address || found->size != sector.size) {
        return nullptr;
    }
    return &*found;
}

// What a run does with its plan: the plan's own operation, or only the
// reading of its sectors.
enum class Work { Operation, Comparison };

class Run {
public:
    Run(UsbDevice& device, std::uint8_t interfaceNumber, const OperationPlan& plan, Work work,
        UpdateMode mode, const SmartRun& smart, StopSignal& stop,
        std::atomic<std::uint8_t>& percent, const RunLimits& limits)
        : requests_(device, interfaceNumber),
          commands_(requests_, stop, limits.busyLimit),
          plan_(plan),
          work_(work),
          smart_(mode == UpdateMode::Smart),
          handedOver_(smart.handedOver),
          refusesReads_(smart.refusesReads ? *smart.refusesReads : ownRefusesReads_),
          checking_(smart.checking ? *smart.checking : ownChecking_),
          stop_(stop),
          percent_(percent),
          limits_(limits),
          readBuffer_(smart_ ? plan.transferSize : 0) {}

    RunOutcome run() {
        step_ = "making the device ready";
        CommandOutcome outcome = bringToIdle(stop_, limits_.busyLimit);
        if (outcome.ok()) {
            if (work_ == Work::Comparison) {
                outcome = compare();
            } else {
                outcome = plan_.operation == OperationErase ? erase() : write();
            }
        }
        if (!outcome.ok()) {
            return endAfter(outcome);
        }
        if (memoryFault_) {
            requests_.abort();
            return failedRun(*memoryFault_);
        }
        step_ = "returning the device to idle";
        const UsbError error = requests_.abort();
        if (error != UsbError::None) {
            return failedRun(step_ + ": " + describe(error), error == UsbError::NoDevice);
        }
        percent_.store(100);
        RunOutcome done;
        done.succeeded = true;
        done.findings = std::move(findings_);
        done.check = check_;
        done.comparison = std::move(comparison_);
        return done;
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

    // Reads every sector as the smart erase would, up to the byte that tells,
    // and notes what it holds.
    CommandOutcome compare() {
        const UpdateContents contents(plan_.blocks);
        const SteadyTime start = std::chrono::steady_clock::now();
        for (const SectorToErase& sector : plan_.sectors) {
            if (stop_.stopRequested()) {
                return stoppedBetweenCommands();
            }
            SectorContent content = SectorContent::Unreadable;
            const CommandOutcome outcome = compareSector(sector, contents, content);
            if (!outcome.ok()) {
                return outcome;
            }
            comparison_.sectors.push_back(content);
        }
        comparison_.bytesRead = bytesRead_;
        comparison_.readTime = std::chrono::steady_clock::now() - start;
        return endUpload();
    }

    CommandOutcome erase() {
        const std::size_t total = plan_.sectors.size();
        std::optional<UpdateContents> contents;  // only a smart erase compares
        if (smart_) {
            contents.emplace(plan_.blocks);
        }
        for (std::size_t done = 0; done < total; ++done) {
            if (stop_.stopRequested()) {
                return stoppedBetweenCommands();
            }
            if (smart_ && !refusesReads_) {
                bool leftAlone = false;
                const CommandOutcome outcome =
                    compareBeforeErasing(plan_.sectors[done], *contents, leftAlone);
                if (!outcome.ok()) {
                    return outcome;
                }
                if (leftAlone) {
                    showProgress(done + 1, total);
                    continue;
                }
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

    // Reads the sector and notes what it found; leftAlone when it needs no
    // erase. Otherwise the device is left ready for the erase command.
    CommandOutcome compareBeforeErasing(const SectorToErase& sector, const UpdateContents& contents,
                                        bool& leftAlone) {
        SectorContent content = SectorContent::Unreadable;
        CommandOutcome outcome = compareSector(sector, contents, content);
        if (!outcome.ok()) {
            return outcome;
        }
        SectorFinding finding = SectorFinding::Erased;
        if (content == SectorContent::HoldsUpdate) {
            finding = SectorFinding::HoldsUpdate;
        } else if (content == SectorContent::Blank) {
            finding = SectorFinding::Blank;
        }
        findings_.push_back({sector.address, sector.size, finding});
        leftAlone = finding != SectorFinding::Erased;
        if (leftAlone) {
            return {};
        }
        return endUpload();
    }

    CommandOutcome write() {
        std::span<const BlockToWrite> blocks = plan_.blocks;
        check_ = {bytesIn(blocks), 0, smart_};
        workTotal_ = kWriteWeight * bytesIn(blocks);
        std::vector<BlockToWrite> chosen;
        if (smart_) {
            CommandOutcome outcome = chooseBlocksToWrite(chosen);
            if (outcome.ok() && !memoryFault_) {
                outcome = endUpload();
            }
            if (!outcome.ok() || memoryFault_) {
                return outcome;
            }
            blocks = chosen;
            check_.checkedBytes = check_.bytes - bytesIn(chosen);  // found in place
        }
        std::uint64_t pointer = 0;
        std::uint32_t nextBlock = 0;  // 0: the address pointer must be set first
        const std::uint64_t transferSize = plan_.transferSize;
        for (const BlockToWrite& block : blocks) {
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
            advance(kWriteWeight * block.bytes.size());
        }
        if (!smart_ || refusesReads_) {
            return {};
        }
        checking_ = true;
        return checkWritten(blocks);
    }

    // The plan's blocks without the sectors that already hold their bytes:
    // those the erase before found so, and those found so now, reading every
    // sector the erase told nothing of. One of those that holds other data
    // was never erased, and fails the write before anything is written.
    CommandOutcome chooseBlocksToWrite(std::vector<BlockToWrite>& chosen) {
        std::vector<SectorToErase> toRead;
        std::vector<SectorToErase> holdingTheirBytes;
        std::uint64_t bytesToRead = 0;
        for (const SectorToErase& sector : plan_.sectors) {
            const FoundSector* found = handedOver_ ? findingFor(*handedOver_, sector) : nullptr;
            if (found == nullptr) {
                toRead.push_back(sector);
                bytesToRead += sector.size;
            } else if (found->finding == SectorFinding::HoldsUpdate) {
                holdingTheirBytes.push_back(sector);
            }
        }
        const std::uint64_t planBytes = bytesIn(plan_.blocks);
        workTotal_ = kReadWeight * bytesToRead + (kWriteWeight + kReadWeight) * planBytes;
        const UpdateContents contents(plan_.blocks);
        for (const SectorToErase& sector : toRead) {
            SectorContent content = SectorContent::Unreadable;
            const CommandOutcome outcome = compareSector(sector, contents, content);
            if (!outcome.ok()) {
                return outcome;
            }
            if (content == SectorContent::HoldsUpdate) {
                holdingTheirBytes.push_back(sector);
            } else if (content == SectorContent::Different) {
                memoryFault_ = formatMessage("the sector at {} holds other data and was not erased",
                                             hex(sector.address, 8));
                return {};
            }
            advance(kReadWeight * sector.size);
        }
        std::ranges::sort(holdingTheirBytes, {}, &SectorToErase::address);
        chosen = blocksOutside(plan_.blocks, holdingTheirBytes);
        // Less to do than first counted: the percent jumps, never falls.
        workTotal_ = workDone_ + (kWriteWeight + kReadWeight) * bytesIn(chosen);
        showProgress(workDone_, workTotal_);
        return {};
    }

    // Reads the sector a block at a time until it can tell: stops at the first
    // byte that shows it neither holds what the update puts there nor is
    // blank. A sector that cannot be read is Unreadable, with the device back
    // in dfuIDLE.
    CommandOutcome compareSector(const SectorToErase& sector, const UpdateContents& contents,
                                 SectorContent& content) {
        content = SectorContent::Unreadable;
        if (plan_.transferSize == 0 || refusesReads_) {
            return {};
        }
        step_ = formatMessage("reading the sector at {}", hex(sector.address, 8));
        const std::vector<std::uint8_t> wanted = contents.sectorAfterUpdate(sector);
        bool same = true;
        bool blank = true;
        for (std::uint32_t offset = 0; offset < sector.size && (same || blank);) {
            if (stop_.stopRequested()) {
                return stoppedBetweenCommands();
            }
            const std::span<std::uint8_t> read =
                std::span(readBuffer_)
                    .first(std::min<std::uint32_t>(plan_.transferSize, sector.size - offset));
            bool readable = false;
            // Each sector's reading starts at an address set for it, so that
            // a misplaced block cannot carry over from one sector to the next.
            const CommandOutcome outcome =
                readBlock(sector.address + offset, read, offset == 0, readable);
            if (!outcome.ok() || !readable) {
                return outcome;
            }
            same = same && std::ranges::equal(read, std::span(wanted).subspan(offset, read.size()));
            blank = blank && std::ranges::all_of(read, [](std::uint8_t b) { return b == kErased; });
            offset += static_cast<std::uint32_t>(read.size());
        }
        content = same    ? SectorContent::HoldsUpdate
                  : blank ? SectorContent::Blank
                          : SectorContent::Different;
        return {};
    }

    // Reads back what the write wrote, a run of consecutive addresses at a
    // time, and notes the first byte that differs. Where the device refuses
    // to read, the rest of that run stays unchecked, as a plain write leaves
    // all of it.
    CommandOutcome checkWritten(std::span<const BlockToWrite> written) {
        for (std::size_t first = 0; first < written.size();) {
            std::size_t end = first + 1;
            while (end < written.size() && written[end].address == endOf(written[end - 1])) {
                ++end;
            }
            const CommandOutcome outcome = checkRun(written.subspan(first, end - first));
            if (!outcome.ok() || memoryFault_) {
                return outcome;
            }
            first = end;
        }
        return {};
    }

    CommandOutcome checkRun(std::span<const BlockToWrite> run) {
        const std::uint64_t end = endOf(run.back());
        std::size_t block = 0;
        std::size_t inBlock = 0;
        for (std::uint64_t address = run.front().address; address < end;) {
            if (stop_.stopRequested()) {
                return stoppedBetweenCommands();
            }
            const std::span<std::uint8_t> read =
                std::span(readBuffer_)
                    .first(std::min<std::uint64_t>(plan_.transferSize, end - address));
            step_ = formatMessage("reading back {}", hex(address, 8));
            bool readable = false;
            const CommandOutcome outcome =
                readBlock(static_cast<std::uint32_t>(address), read, true, readable);
            if (!outcome.ok()) {
                return outcome;
            }
            if (!readable) {
                advance(kReadWeight * (end - address));
                return {};
            }
            for (std::size_t i = 0; i < read.size(); ++i) {
                if (read[i] != run[block].bytes[inBlock]) {
                    memoryFault_ =
                        formatMessage("{} reads back different from the file", hex(address + i, 8));
                    return {};
                }
                if (++inBlock == run[block].bytes.size()) {
                    ++block;
                    inBlock = 0;
                }
            }
            address += read.size();
            check_.checkedBytes += read.size();
            advance(kReadWeight * read.size());
        }
        return {};
    }

    // One UPLOAD of bytes from address, from dfuIDLE or dfuUPLOAD-IDLE as
    // DfuSe wants it, with the address pointer set first when asked to place
    // the read by its own address, or when the block does not follow on from
    // the pointer. A read that the device refuses or cuts short leaves
    // readable false and the device back in dfuIDLE; a refusal is
    // remembered, and no read is asked for after it. Only a device that is
    // gone or cannot be brought back, or a stop, fails.
    CommandOutcome readBlock(std::uint32_t address, std::span<std::uint8_t> bytes,
                             bool placedByItself, bool& readable) {
        readable = false;
        if (refusesReads_) {
            return {};
        }
        const bool follows =
            !placedByItself && nextReadBlock_ != 0 && nextReadBlock_ <= 0xFFFF &&
            address == readPointer_ + std::uint64_t{nextReadBlock_ - 2} * plan_.transferSize;
        if (!follows) {
            CommandOutcome outcome = endUpload();
            if (outcome.ok()) {
                outcome = commands_.setAddress(address);
            }
            if (!outcome.ok()) {
                return afterFailedRead(outcome);
            }
            readPointer_ = address;
            nextReadBlock_ = kFirstDataBlock;
            const UsbError error = requests_.abort();  // out of the download the pointer left
            if (error != UsbError::None) {
                return afterFailedRead(transferFailure(error));
            }
        }
        const TransferResult result =
            requests_.upload(static_cast<std::uint16_t>(nextReadBlock_), bytes);
        if (!result.ok() || result.transferred != bytes.size()) {
            // A stall is the device saying no, as under read protection; a
            // short frame ends the upload: the device is back in dfuIDLE.
            if (result.error == UsbError::Stall) {
                refusesReads_ = true;
            }
            return afterFailedRead(transferFailure(result.ok() ? UsbError::Other : result.error));
        }
        ++nextReadBlock_;
        bytesRead_ += bytes.size();
        readable = true;
        return {};
    }

    CommandOutcome afterFailedRead(const CommandOutcome& failed) {
        nextReadBlock_ = 0;
        const bool gone =
            failed.failure == CommandFailure::Transfer && failed.usbError == UsbError::NoDevice;
        if (gone || failed.failure == CommandFailure::Stopped) {
            return failed;
        }
        return bringToIdle(stop_, limits_.busyLimit);
    }

    // Downloads are refused in dfuUPLOAD-IDLE, and any download, an erase
    // included, may move the address pointer: the next read sets it again.
    CommandOutcome endUpload() {
        if (nextReadBlock_ == 0) {
            return {};
        }
        nextReadBlock_ = 0;
        const UsbError error = requests_.abort();
        return error == UsbError::None ? CommandOutcome{} : transferFailure(error);
    }

    void advance(std::uint64_t work) {
        workDone_ += work;
        showProgress(workDone_, workTotal_);
    }

    // The percent stays where it stood; the device, where it is still there,
    // is left without error and out of the download.
    RunOutcome endAfter(const CommandOutcome& outcome) {
        if (outcome.failure == CommandFailure::Stopped) {
            settleAfterStop(outcome);
            RunOutcome stopped;
            stopped.stopped = true;
            return stopped;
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
            return failedRun(error, gone);
        }
        const bool inError =
            outcome.failure == CommandFailure::DeviceError ||
            (outcome.failure == CommandFailure::Transfer && outcome.usbError == UsbError::Stall);
        if (inError) {
            requests_.clearStatus();
        } else {
            requests_.abort();
        }
        return failedRun(error);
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
    const Work work_;
    const bool smart_;
    const EraseFindings* handedOver_;
    std::atomic<bool> ownRefusesReads_{false};
    std::atomic<bool> ownChecking_{false};
    std::atomic<bool>& refusesReads_;
    std::atomic<bool>& checking_;
    StopSignal& stop_;
    std::atomic<std::uint8_t>& percent_;
    const RunLimits& limits_;
    std::string step_;

    // Where the reads' block numbers count from: block n is read from
    // readPointer_ + (n - 2) * transfer size. nextReadBlock_ 0: the pointer
    // must be set first; otherwise, between reads, the device is in
    // dfuUPLOAD-IDLE.
    std::uint64_t readPointer_ = 0;
    std::uint32_t nextReadBlock_ = 0;
    std::vector<std::uint8_t> readBuffer_;
    std::uint64_t workDone_ = 0;
    std::uint64_t workTotal_ = 0;  // shrinks as work turns out unneeded, never grows
    std::uint64_t bytesRead_ = 0;
    EraseFindings findings_;
    WriteCheck check_;
    Comparison comparison_;
    // Why the run fails though every request went through: memory that is
    // not as it must be.
    std::optional<std::string> memoryFault_;
};

}  // namespace

RunOutcome runOperation(UsbDevice& device, std::uint8_t interfaceNumber, const OperationPlan& plan,
                        StopSignal& stop, std::atomic<std::uint8_t>& percent,
                        const RunLimits& limits) {
    return runOperation(device, interfaceNumber, plan, UpdateMode::Plain, {}, stop, percent,
                        limits);
}

RunOutcome runOperation(UsbDevice& device, std::uint8_t interfaceNumber, const OperationPlan& plan,
                        UpdateMode mode, const SmartRun& smart, StopSignal& stop,
                        std::atomic<std::uint8_t>& percent, const RunLimits& limits) {
    return Run(device, interfaceNumber, plan, Work::Operation, mode, smart, stop, percent, limits)
        .run();
}

RunOutcome runComparison(UsbDevice& device, std::uint8_t interfaceNumber, const OperationPlan& plan,
                         std::atomic<bool>* refusesReads, StopSignal& stop,
                         const RunLimits& limits) {
    std::atomic<std::uint8_t> percent{0};
    return Run(device, interfaceNumber, plan, Work::Comparison, UpdateMode::Smart,
               SmartRun{nullptr, refusesReads, nullptr}, stop, percent, limits)
        .run();
}

}  // namespace dfuse
