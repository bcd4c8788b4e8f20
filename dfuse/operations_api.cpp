// STDFUPRT_LaunchOperation, _GetOperationStatus and _StopOperation, and the
// launch in a mode of choice. Each operation runs on a thread of its own,
// found by a 32-bit id in a table; what a smart erase found goes on to the
// write launched next.
// The launch does the USB set-up itself (open and claim, unless a hold on the
// device lends its claim; the alternate setting) so that a device that
// cannot be worked with fails the launch; the status
// query only copies the record and reads an atomic percent, never waiting on
// USB. Whatever is left running when the process ends is stopped and joined
// as the table goes away. A failing call keeps its cause, naming the device
// or operation, as the thread's last failure.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "dfuse/claimed_interface.h"
#include "dfuse/device_hold.h"
#include "dfuse/dfuse.h"
#include "dfuse/erase_findings.h"
#include "dfuse/failure_code.h"
#include "dfuse/handle_table.h"
#include "dfuse/last_failure.h"
#include "dfuse/message_format.h"
#include "dfuse/open_dfu_interface.h"
#include "dfuse/operation_outcome.h"
#include "dfuse/operation_plan.h"
#include "dfuse/operation_runner.h"
#include "dfuse/precise_waits.h"
#include "dfuse/smart_update.h"

namespace dfuse {
namespace {

FindingsHandOver& findingsHandOver() {
    static FindingsHandOver handOver;
    return handOver;
}

class Operation {
public:
    Operation(const OperationContext& record, std::shared_ptr<ClaimedInterface> interface,
              std::shared_ptr<const OperationPlan> plan, UpdateMode mode)
        : record_(record),
          interface_(std::move(interface)),
          plan_(std::move(plan)),
          mode_(mode),
          attachment_{record.devicePath, interface_->attachment()},
          launch_(findingsHandOver().launch(*plan_, attachment_)) {
        record_.percent = 0;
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
            findingsHandOver().keep(launch_.number, *plan_, attachment_, std::move(run.findings));
        }
        const std::lock_guard lock(outcomeMutex_);
        outcome_.running = false;
        outcome_.succeeded = run.succeeded;
        outcome_.stopped = run.stopped;
        outcome_.error = run.error;
        outcome_.deviceGone = run.deviceGone;
        outcome_.bytes = run.check.bytes;
        outcome_.checkedBytes = run.check.checkedBytes;
        outcome_.checkAsked = run.check.asked;
        finished_ = true;
    }

    OperationContext record_;
    std::shared_ptr<ClaimedInterface> interface_;
    std::shared_ptr<const OperationPlan> plan_;
    const UpdateMode mode_;
    const DeviceAttachment attachment_;
    const FindingsHandOver::Launch launch_;
    std::atomic<std::uint8_t> percent_{0};
    std::atomic<bool> checking_{false};
    std::atomic<bool> finished_{false};  // the outcome is in
    mutable std::mutex outcomeMutex_;
    OperationOutcome outcome_;
    std::mutex joinMutex_;  // a stop and the table's end may join at once
    std::jthread worker_;
};

HandleTable<Operation>& operations() {
    static HandleTable<Operation> table;
    return table;
}

struct PreparedLaunch {
    std::shared_ptr<Operation> operation;
    CallFailure failure;  // when operation is null
};

// Works through the claim of a hold on the path when there is one, else
// claims the interface for this operation alone.
PreparedLaunch prepare(const OperationContext& record, UpdateMode mode) {
    if (std::memchr(record.devicePath, '\0', sizeof record.devicePath) == nullptr) {
        return {nullptr, {FailureArea::Call, UsbError::None, "the device path is not terminated"}};
    }
    PlanResult planned = operationPlanFor(record.image, record.operation);
    if (!planned.plan) {
        return {nullptr,
                {planned.misfit ? FailureArea::File : FailureArea::Call, UsbError::None,
                 planned.error}};
    }
    const std::string_view path = record.devicePath;
    std::shared_ptr<ClaimedInterface> interface = heldInterface(path);
    if (!interface) {
        ClaimResult claimed = claimDfuInterface(path);
        if (!claimed.interface) {
            return {nullptr, std::move(claimed.failure)};
        }
        interface = std::move(claimed.interface);
    }
    const UsbError error = interface->device().setAlternateSetting(interface->interfaceNumber(),
                                                                   planned.plan->alternateSetting);
    if (error != UsbError::None) {
        RequestFailure failure = failedRequest(
            interface->bus(), path, error,
            std::string("the alternate setting could not be selected: ") + describe(error));
        return {nullptr, {FailureArea::Device, failure.usbError, std::move(failure.words)}};
    }
    return {
        std::make_shared<Operation>(record, std::move(interface), std::move(planned.plan), mode),
        {}};
}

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

std::optional<OperationOutcome> operationOutcome(DfuOperationId operationId) {
    const std::shared_ptr<Operation> operation = operations().find(operationId);
    if (!operation) {
        return std::nullopt;
    }
    return operation->outcome();
}

DfuCode launchOperation(const OperationContext* context, UpdateMode mode,
                        DfuOperationId* operationId) {
    if (context == nullptr || operationId == nullptr) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        "launching an operation: no record or no place for its id was given"});
        return kFailure;
    }
    const OperationContext record = *context;  // the caller's copy ends right after
    PreparedLaunch launch = prepare(record, mode);
    if (!launch.operation) {
        const std::string_view path(record.devicePath,
                                    strnlen(record.devicePath, sizeof record.devicePath));
        CallFailure& failure = launch.failure;
        failure.cause = formatMessage("launching {} on {}: {}", operationName(record.operation),
                                      path, failure.cause);
        setLastFailure(std::move(failure));
        return kFailure;
    }
    *operationId = operations().add(std::move(launch.operation));
    return DfuSuccess;
}

}  // namespace dfuse

using namespace dfuse;

DfuCode STDFUPRT_LaunchOperation(const OperationContext* context, DfuOperationId* operationId) {
    return launchOperation(context, UpdateMode::Plain, operationId);
}

DfuCode STDFUPRT_GetOperationStatus(DfuOperationId operationId, OperationContext* context) {
    if (context == nullptr) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        "reading an operation's status: no place for the record was given"});
        return kFailure;
    }
    const std::shared_ptr<Operation> operation = operations().find(operationId);
    if (!operation) {
        setLastFailure({FailureArea::Call, UsbError::None, noOperation(operationId)});
        return kFailure;
    }
    *context = operation->snapshot();
    return DfuSuccess;
}

DfuCode STDFUPRT_StopOperation(DfuOperationId operationId, OperationContext* context) {
    const std::shared_ptr<Operation> operation = operations().find(operationId);
    if (!operation || !operations().remove(operationId)) {
        setLastFailure({FailureArea::Call, UsbError::None, noOperation(operationId)});
        return kFailure;
    }
    operation->stopAndJoin();
    if (context != nullptr) {
        *context = operation->snapshot();
    }
    return DfuSuccess;
}
