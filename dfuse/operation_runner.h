// Carries out one erase or write plan, or reads the sectors of an erase plan
// to compare them with it, on an opened, claimed DFU interface whose
// alternate setting is already selected. An operation runs on its own
// thread, and its progress goes out through an atomic percent that readers
// take without waiting on USB; a comparison runs on its caller's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "dfuse/dfuse_commands.h"
#include "dfuse/erase_findings.h"
#include "dfuse/operation_plan.h"
#include "dfuse/smart_update.h"
#include "dfuse/usb_transport.h"

namespace dfuse {

// A stop asked for through a stop token from another thread; cuts short the
// waits between status requests so that a stop is seen at once.
class StopSignal final : public PollWaiter {
public:
    explicit StopSignal(std::stop_token token) : token_(std::move(token)) {}
    bool waitUntil(SteadyTime time) override;
    bool stopRequested() const { return token_.stop_requested(); }

private:
    std::stop_token token_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
};

struct RunLimits {
    // The longest a device may stay busy with one command. A sector erase
    // takes a few seconds at worst.
    std::chrono::milliseconds busyLimit{10000};
    // After a stop, how long we still wait for a busy device to finish its
    // command so that we can leave it idle.
    std::chrono::milliseconds stopGrace{1000};
};

// What a write proved: its bytes, and how many of them it found in place
// or read back equal to the file. A plain write is not asked to prove any.
struct WriteCheck {
    std::uint64_t bytes = 0;
    std::uint64_t checkedBytes = 0;
    bool asked = false;
};

// What a sector read before an erase held, against what the update puts
// there: Unreadable when the device would not read it to the end.
enum class SectorContent { HoldsUpdate, Blank, Different, Unreadable };

// What a comparison found in each sector of its plan, and how long its
// reading took, from its first request to its last.
struct Comparison {
    std::vector<SectorContent> sectors;  // one per sector of the plan, in its order
    std::uint64_t bytesRead = 0;
    std::chrono::steady_clock::duration readTime{};
};

struct RunOutcome {
    bool succeeded = false;
    bool stopped = false;
    std::string error;        // plain words, for a failed run
    bool deviceGone = false;  // a failed run: the device went away
    EraseFindings findings;   // a smart erase that succeeded: what it found in each sector
    WriteCheck check;         // a write that succeeded
    Comparison comparison;    // a comparison that succeeded
};

// What a smart run is handed besides its plan, and what it tells back.
struct SmartRun {
    // What the erase before a write found; null when it told nothing.
    const EraseFindings* handedOver = nullptr;
    // Set once the device refuses to read its memory; while it is set, the
    // run reads nothing and erases and writes as a plain one does. Runs on
    // the same claim of a device share it. Null: this run alone remembers.
    std::atomic<bool>* refusesReads = nullptr;
    // Set while a write reads back what it wrote; null when nobody asks.
    std::atomic<bool>* checking = nullptr;
};

// Percent: sectors erased out of all for an erase, bytes written out of all
// for a write; 100 once everything is done and the device is idle again.
// On a failure the percent stays where it was, and the device, if still
// there, is cleared of its error or aborted back to idle.
RunOutcome runOperation(UsbDevice& device, std::uint8_t interfaceNumber, const OperationPlan& plan,
                        StopSignal& stop, std::atomic<std::uint8_t>& percent,
                        const RunLimits& limits = {});

// The same in the mode given. A smart erase reads each sector before it
// erases it (UPLOAD from dfuIDLE, the address pointer set first for each
// sector), and stops reading it as soon as a byte shows it neither holds
// what the update puts there nor is blank: a sector that holds it, or is
// blank, is not erased; one that differs, or that cannot be read, is. A smart
// write leaves out the sectors that hold their bytes: those smart.handedOver
// says so of and those it reads itself, failing on one that holds other data;
// after its last block it reads back what it wrote, each read placed by an
// address of its own so that it does not share the write's reckoning of
// where blocks land, and fails at the first difference. Its percent counts
// reading a byte once and writing it four times, since programming takes the
// device that much longer than sending bytes back; a smart erase's percent
// counts sectors as a plain one does. A device that refuses a read is not
// asked to read again (see SmartRun::refusesReads).
RunOutcome runOperation(UsbDevice& device, std::uint8_t interfaceNumber, const OperationPlan& plan,
                        UpdateMode mode, const SmartRun& smart, StopSignal& stop,
                        std::atomic<std::uint8_t>& percent, const RunLimits& limits = {});

// Reads each sector of the plan (an erase's) as a smart erase does before it
// erases, and tells what each holds; erases and writes nothing. A sector the
// device does not read to its end is Unreadable; once the device has refused
// a read (refusesReads, shared as SmartRun's is; null: this comparison alone
// remembers), no sector is read any more. The device is left in dfuIDLE.
RunOutcome runComparison(UsbDevice& device, std::uint8_t interfaceNumber, const OperationPlan& plan,
                         std::atomic<bool>* refusesReads, StopSignal& stop,
                         const RunLimits& limits = {});

}  // namespace dfuse
