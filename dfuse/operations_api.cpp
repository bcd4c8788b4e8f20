// STDFUPRT_LaunchOperation, _GetOperationStatus and _StopOperation, and the
// launch in a mode of choice. Each operation runs on a thread of its own,
// found by a 32-bit id in a table; what a smart erase found goes on to the
// write launched next.
// The launch does the USB set-up itself (open, claim, alternate setting) so
// that a device that cannot be worked with fails the launch; the status
// query only copies the record and reads an atomic percent, never waiting on
// USB. Whatever is left running when the process ends is stopped and joined
// as the table goes away. A failing call keeps its cause, naming the device
// or operation, as the thread's last failure.
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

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
#include "dfuse/usb_bus_choice.h"

namespace dfuse {
namespace {

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive at once. Launches read from it on the caller's thread, and workers store into it on
// theirs.
FindingsHandOver& findingsHandOver() {
    static FindingsHandOver handOver;
    return handOver;
}

// Ties one run to one object: the constructor starts the thread and the destructor stops and joins
// it. The thread works through a raw this, so the object can be neither copied nor destroyed
// before the join.
class Operation {
public:
    // Members initialise in declaration order, not list order, and launch_ reads plan_ and
    // attachment_, so those must stay declared before it. Only opened.device is moved from; the
    // other fields of opened are still intact when read.
    Operation(const OperationContext& record, std::shared_ptr<UsbBus> bus, OpenedInterface opened,
              std::shared_ptr<const OperationPlan> plan, UpdateMode mode)
        : record_(record),
          bus_(std::move(bus)),
          device_(std::move(opened.device)),
          interfaceNumber_(opened.interfaceNumber),
          plan_(std::move(plan)),
          mode_(mode),
          attachment_{record.devicePath, opened.attachment},
          launch_(findingsHandOver().launch(*plan_, attachment_)) {
        // The percent in the caller's record is dropped; the live value is percent_, which
        // snapshot() copies in.
        record_.percent = 0;
        // Started in the body, after all members are initialised, because work() uses them from
        // its first lines.
        worker_ = std::jthread([this](std::stop_token stop) { work(std::move(stop)); });
    }

    ~Operation() { stopAndJoin(); }

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Takes no lock: record_ does not change after the constructor, and the one moving value is
    // atomic.
    OperationContext snapshot() const {
        OperationContext copy = record_;
        copy.percent = percent_.load();
        return copy;
    }

    // Gives the default-constructed outcome until work() stores the real one as its last step.
    OperationOutcome outcome() const {
        const std::lock_guard lock(outcomeMutex_);
        return outcome_;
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
        // Points into launch_, which is const and lives as long as the operation, so it stays
        // valid for the whole run.
        const EraseFindings* handedOver = launch_.handedOver ? &*launch_.handedOver : nullptr;
        RunOutcome run =
            runOperation(*device_, interfaceNumber_, *plan_, mode_, handedOver, stop, percent_);
        // The interface is given back and the device let go before the outcome is published, so a
        // caller that waits for the outcome can launch the next operation on the same interface.
        device_->releaseInterface(interfaceNumber_);
        device_.reset();
        // Findings are kept only from a smart erase that ran to its end; after a stop or failure
        // they would not cover each sector. This too happens before the outcome is stored, so a
        // write launched on seeing it can be handed them.
        if (run.succeeded && mode_ == UpdateMode::Smart && plan_->operation == OperationErase) {
            findingsHandOver().keep(launch_.number, *plan_, attachment_, std::move(run.findings));
        }
        const std::lock_guard lock(outcomeMutex_);
        outcome_ = {false, run.succeeded, run.stopped, run.error};
    }

    OperationContext record_;
    std::shared_ptr<UsbBus> bus_;  // the device's backend lives as long as the device
    std::unique_ptr<UsbDevice> device_;
    std::uint8_t interfaceNumber_;
    std::shared_ptr<const OperationPlan> plan_;
    const UpdateMode mode_;
    const DeviceAttachment attachment_;
    const FindingsHandOver::Launch launch_;
    std::atomic<std::uint8_t> percent_{0};
    // Mutable so that the const outcome() can lock it.
    mutable std::mutex outcomeMutex_;
    OperationOutcome outcome_;
    std::mutex joinMutex_;  // a stop and the table's end may join at once
    std::jthread worker_;
};

// Lookups give out shared pointers, so an operation taken out of the table lives on until the last
// caller using it is done.
HandleTable<Operation>& operations() {
    static HandleTable<Operation> table;
    return table;
}

struct PreparedLaunch {
    std::shared_ptr<Operation> operation;
    CallFailure failure;  // when operation is null
};

// The USB error and words passed on are those failedRequest returns, not the ones handed in.
PreparedLaunch deviceFailure(UsbBus& bus, std::string_view path, UsbError error,
                             std::string words) {
    RequestFailure failure = failedRequest(bus, path, error, std::move(words));
    return {nullptr, {FailureArea::Device, failure.usbError, std::move(failure.words)}};
}

// Checks the record and builds the plan before touching USB, so a bad call or file fails without
// opening the device. On each early return the opened device goes away with the local that owns
// it.
PreparedLaunch prepare(const OperationContext& record, UpdateMode mode) {
    // The search is bounded by the array. The path is read as a C string further down, which would
    // run past the record without a terminator.
    if (std::memchr(record.devicePath, '\0', sizeof record.devicePath) == nullptr) {
        return {nullptr, {FailureArea::Call, UsbError::None, "the device path is not terminated"}};
    }
    PlanResult planned = operationPlanFor(record.image, record.operation);
    if (!planned.plan) {
        return {nullptr,
                {planned.misfit ? FailureArea::File : FailureArea::Call, UsbError::None,
                 planned.error}};
    }
    std::shared_ptr<UsbBus> bus = currentUsbBus();
    if (!bus) {
        return {nullptr, {FailureArea::Device, UsbError::Other, "USB is not available"}};
    }
    const std::string_view path = record.devicePath;
    OpenedInterface opened = openDfuInterface(*bus, path);
    if (!opened.device) {
        return {nullptr, {FailureArea::Device, opened.usbError, opened.error}};
    }
    UsbError error = opened.device->claimInterface(opened.interfaceNumber);
    if (error != UsbError::None) {
        return deviceFailure(*bus, path, error,
                             std::string("the interface could not be claimed: ") + describe(error));
    }
    // The claim has to come first, as an alternate setting can be selected only on a claimed
    // interface. From here on a failure must also release it.
    error =
        opened.device->setAlternateSetting(opened.interfaceNumber, planned.plan->alternateSetting);
    if (error != UsbError::None) {
        opened.device->releaseInterface(opened.interfaceNumber);
        return deviceFailure(
            *bus, path, error,
            std::string("the alternate setting could not be selected: ") + describe(error));
    }
    // Constructing the operation starts its thread, so this comes after each check that can refuse
    // the launch.
    return {std::make_shared<Operation>(record, std::move(bus), std::move(opened),
                                        std::move(planned.plan), mode),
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

// An empty result means the id is unknown; a known operation gives an outcome even while it still
// runs.
std::optional<OperationOutcome> operationOutcome(DfuOperationId operationId) {
    const std::shared_ptr<Operation> operation = operations().find(operationId);
    if (!operation) {
        return std::nullopt;
    }
    return operation->outcome();
}

// The id is written only on success; after a failure the caller's variable is untouched.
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
        // Bounded length, because a missing terminator may be the very failure being reported.
        const std::string_view path(record.devicePath,
                                    strnlen(record.devicePath, sizeof record.devicePath));
        CallFailure& failure = launch.failure;
        // Puts the context in front of the cause, as in "launching the erase on
        // USB-BUS1-PORT2-IF0: USB is not available".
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

// Leaves the operation in the table, finished or not, so it can be queried until it is stopped.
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

// Also how a finished operation leaves the table. Blocks until the worker has ended; the record is
// optional here, unlike in the status query.
DfuCode STDFUPRT_StopOperation(DfuOperationId operationId, OperationContext* context) {
    const std::shared_ptr<Operation> operation = operations().find(operationId);
    // Removal comes before the join, so the id is already unknown to other callers while this one
    // waits. The shared pointer from find() keeps the operation alive meanwhile.
    if (!operation || !operations().remove(operationId)) {
        setLastFailure({FailureArea::Call, UsbError::None, noOperation(operationId)});
        return kFailure;
    }
    // Joined before the snapshot, so the percent copied is the final one.
    operation->stopAndJoin();
    if (context != nullptr) {
        *context = operation->snapshot();
    }
    return DfuSuccess;
}
