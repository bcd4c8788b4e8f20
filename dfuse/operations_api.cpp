// A session's operations: the launch in a mode of choice, the status and the
// stop (STDFUPRT_LaunchOperation, _GetOperationStatus and _StopOperation).
// Each operation runs on a thread of its own, found by a 32-bit id in the
// session's table; what a smart erase found goes on to the write launched
// next in the same session.
// The launch does the USB set-up itself (open and claim, unless a hold of
// the session on the device lends its claim; the alternate setting) so that
// a device that cannot be worked with fails the launch; the status query
// only copies the record and reads an atomic percent, never waiting on USB.
// Whatever is left running when the session ends is stopped and joined as
// its table goes away. A failing call keeps its cause, naming the device or
// operation, as the thread's last failure.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "dfuse/claimed_interface.h"
#include "dfuse/dfuse.h"
#include "dfuse/erase_findings.h"
#include "dfuse/failure_code.h"
#include "dfuse/last_failure.h"
#include "dfuse/message_format.h"
#include "dfuse/open_dfu_interface.h"
#include "dfuse/operation_outcome.h"
#include "dfuse/operation_plan.h"
#include "dfuse/operation_runner.h"
#include "dfuse/precise_waits.h"
#include "dfuse/session.h"
#include "dfuse/session_tables.h"

namespace dfuse {

// One launched operation on its thread. What its smart erase finds goes to
// the hand-over of its session, which outlives it: the session's table of
// operations goes first.
class Operation {
public:
    Operation(const OperationContext& record, std::shared_ptr<ClaimedInterface> interface,
              std::shared_ptr<const OperationPlan> plan, UpdateMode mode,
              FindingsHandOver& findings)
        : record_(record),
          interface_(std::move(interface)),
          plan_(std::move(plan)),
          mode_(mode),
          findings_(findings),
          attachment_{record.devicePath, interface_->attachment()},
          launch_(findings_.launch(*plan_, attachment_)) {
        record_.percent = 0;
        for (const DfuseElement& element : plan_->image->elements) {
            outcome_.bytes += element.bytes.size();
        }
        worker_ = std::jthread([this](std::stop_token stop) { work(std::move(stop)); });
    }

    ~Operation() { stopAndJoin(); }

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // 100 only once the outcome is in, so that whoever sees 100 can read
    // what the operation proved.
    OperationContext snapshot() const {
        OperationContext copy = record_;
        const bool finished = finished_.load();
        copy.percent = std::min<std::uint8_t>(percent_.load(), finished ? 100 : 99);
        return copy;
    }

    OperationOutcome outcome() const {
        const std::lock_guard lock(outcomeMutex_);
        OperationOutcome outcome = outcome_;
        outcome.checking = outcome.running && checking_.load();
        return outcome;
    }

    // The stop is requested before the lock, so the worker hears of it even while another caller
    // is already joining. That second caller then waits at the mutex and finds the thread no
    // longer joinable; joining it twice would throw.
    void stopAndJoin() {
        worker_.request_stop();
        const std::lock_guard lock(joinMutex_);
        if (worker_.joinable()) {
            worker_.join();
        }
    }

private:
    void work(std::stop_token stopToken) {
        askForPreciseWaits();
        StopSignal stop(std::move(stopToken));
        const SmartRun smart{launch_.handedOver ? &*launch_.handedOver : nullptr,
                             &interface_->refusesReads, &checking_};
        RunOutcome run = runOperation(interface_->device(), interface_->interfaceNumber(), *plan_,
                                      mode_, smart, stop, percent_);
        // A request to a device that is pulled fails in more ways than one;
        // whether it went is told by a fresh look at the bus.
        if (!run.succeeded && !run.stopped && !run.deviceGone) {
            RequestFailure failure =
                failedRequest(interface_->bus(), record_.devicePath, UsbError::Other, run.error);
            run.deviceGone = failure.usbError == UsbError::NoDevice;
            run.error = std::move(failure.words);
        }
        // An interface claimed for this operation alone is released now; a
        // held one stays claimed for the next operation.
        interface_.reset();
        if (run.succeeded && mode_ == UpdateMode::Smart && plan_->operation == OperationErase) {
            findings_.keep(launch_.number, *plan_, attachment_, std::move(run.findings));
        }
        const std::lock_guard lock(outcomeMutex_);
        outcome_.running = false;
        outcome_.succeeded = run.succeeded;
        outcome_.stopped = run.stopped;
        outcome_.error = run.error;
        outcome_.deviceGone = run.deviceGone;
        outcome_.checkedBytes = run.check.checkedBytes;
        outcome_.checkAsked = run.check.asked;
        finished_ = true;
    }

    OperationContext record_;
    std::shared_ptr<ClaimedInterface> interface_;
    std::shared_ptr<const OperationPlan> plan_;
    const UpdateMode mode_;
    FindingsHandOver& findings_;
    const DeviceAttachment attachment_;
    const FindingsHandOver::Launch launch_;
    std::atomic<std::uint8_t> percent_{0};
    std::atomic<bool> checking_{false};
    std::atomic<bool> finished_{false};  // the outcome is in
    // Mutable so that the const outcome() can lock it.
    mutable std::mutex outcomeMutex_;
    OperationOutcome outcome_;
    std::mutex joinMutex_;  // a stop and the table's end may join at once
    std::jthread worker_;
};

namespace {

struct PreparedLaunch {
    std::shared_ptr<Operation> operation;
    CallFailure failure;  // when operation is null
};

// Works through the claim of the session's hold on the path when there is
// one, else claims the interface for this operation alone.
PreparedLaunch prepare(const OperationContext& record, UpdateMode mode, PlanResult planned,
                       SessionTables& tables) {
    if (std::memchr(record.devicePath, '\0', sizeof record.devicePath) == nullptr) {
        return {nullptr, {FailureArea::Call, UsbError::None, "the device path is not terminated"}};
    }
    if (!planned.plan) {
        return {nullptr,
                {planned.misfit ? FailureArea::File : FailureArea::Call, UsbError::None,
                 planned.error}};
    }
    const std::string_view path = record.devicePath;
    ClaimResult claimed = claimForWork(tables.holds, tables.usbBus(), path);
    if (!claimed.interface) {
        return {nullptr, std::move(claimed.failure)};
    }
    std::shared_ptr<ClaimedInterface> interface = std::move(claimed.interface);
    const UsbError error = interface->device().setAlternateSetting(interface->interfaceNumber(),
                                                                   planned.plan->alternateSetting);
    if (error != UsbError::None) {
        RequestFailure failure = failedRequest(
            interface->bus(), path, error,
            std::string("the alternate setting could not be selected: ") + describe(error));
        return {nullptr, {FailureArea::Device, failure.usbError, std::move(failure.words)}};
    }
    return {std::make_shared<Operation>(record, std::move(interface), std::move(planned.plan), mode,
                                        tables.findings),
            {}};
}

// The value comes straight from the caller's record and may be anything: an unterminated path
// fails the launch before the operation is looked at.
const char* operationName(std::uint32_t operation) {
    switch (operation) {
        case OperationErase:
            return "the erase";
        case OperationUpgrade:
            return "the write";
        default:
            break;
    }
    return "an operation";
}

std::string noOperation(DfuOperationId operationId) {
    return formatMessage("operation {} does not exist (never launched, or stopped)", operationId);
}

}  // namespace

std::optional<OperationOutcome> Session::operationOutcome(DfuOperationId operationId) const {
    const std::shared_ptr<Operation> operation = tables_->operations.find(operationId);
    if (!operation) {
        return std::nullopt;
    }
    return operation->outcome();
}

DfuCode Session::launchOperation(const OperationContext* context, UpdateMode mode,
                                 DfuOperationId* operationId) {
    if (context == nullptr || operationId == nullptr) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        "launching an operation: no record or no place for its id was given"});
        return kFailure;
    }
    const OperationContext record = *context;  // the caller's copy ends right after
    PreparedLaunch launch =
        prepare(record, mode, operationPlanFor(record.image, record.operation), *tables_);
    if (!launch.operation) {
        const std::string_view path(record.devicePath,
                                    strnlen(record.devicePath, sizeof record.devicePath));
        CallFailure& failure = launch.failure;
        failure.cause = formatMessage("launching {} on {}: {}", operationName(record.operation),
                                      path, failure.cause);
        setLastFailure(std::move(failure));
        return kFailure;
    }
    *operationId = tables_->operations.add(std::move(launch.operation));
    return DfuSuccess;
}

DfuCode Session::getOperationStatus(DfuOperationId operationId, OperationContext* context) const {
    if (context == nullptr) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        "reading an operation's status: no place for the record was given"});
        return kFailure;
    }
    const std::shared_ptr<Operation> operation = tables_->operations.find(operationId);
    if (!operation) {
        setLastFailure({FailureArea::Call, UsbError::None, noOperation(operationId)});
        return kFailure;
    }
    *context = operation->snapshot();
    return DfuSuccess;
}

DfuCode Session::stopOperation(DfuOperationId operationId, OperationContext* context) {
    const std::shared_ptr<Operation> operation = tables_->operations.find(operationId);
    if (!operation || !tables_->operations.remove(operationId)) {
        setLastFailure({FailureArea::Call, UsbError::None, noOperation(operationId)});
        return kFailure;
    }
    operation->stopAndJoin();
    if (context != nullptr) {
        *context = operation->snapshot();
    }
    return DfuSuccess;
}

}  // namespace dfuse
