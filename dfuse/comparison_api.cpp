// A session's comparison of an image with a device's memory, for a dry run:
// the USB set-up of a launch (the hold's claim or one of its own, the
// alternate setting), then the sectors read while the caller waits, counted
// by what they hold, and the update reckoned. A failing call keeps its cause,
// naming the device, as the thread's last failure.
#include <thread>

#include "dfuse/claimed_interface.h"
#include "dfuse/failure_code.h"
#include "dfuse/last_failure.h"
#include "dfuse/message_format.h"
#include "dfuse/open_dfu_interface.h"
#include "dfuse/operation_runner.h"
#include "dfuse/precise_waits.h"
#include "dfuse/session.h"
#include "dfuse/session_tables.h"
#include "dfuse/update_estimate.h"

namespace dfuse {
namespace {

DfuCode failed(std::string_view path, CallFailure failure) {
    failure.cause = formatMessage("comparing with {}: {}", path, failure.cause);
    setLastFailure(std::move(failure));
    return kFailure;
}

ImageComparison countedFrom(const RunOutcome& run, const OperationPlan& plan, UpdateMode mode,
                            bool readsRefused) {
    ImageComparison counted;
    counted.sectors = static_cast<std::uint32_t>(plan.sectors.size());
    for (const SectorContent content : run.comparison.sectors) {
        switch (content) {
            case SectorContent::HoldsUpdate:
                ++counted.matching;
                break;
            case SectorContent::Blank:
                ++counted.blank;
                break;
            case SectorContent::Different:
                ++counted.differing;
                break;
            case SectorContent::Unreadable:
                ++counted.unread;
                break;
        }
    }
    counted.readsRefused = readsRefused;
    for (const DfuseElement& element : plan.image->elements) {
        counted.bytes += element.bytes.size();
    }
    counted.bytesRead = run.comparison.bytesRead;
    counted.readTime = run.comparison.readTime;
    counted.estimate = estimateUpdateTime(plan, run.comparison, mode, readsRefused);
    return counted;
}

}  // namespace

DfuCode Session::compareImage(const char* devicePath, DfuImageHandle image, UpdateMode mode,
                              std::stop_token stop, ImageComparison* comparison) {
    if (devicePath == nullptr || comparison == nullptr) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        "comparing an image: no device path or no place for the result was given"});
        return kFailure;
    }
    const std::string_view path = devicePath;
    const PlanResult planned = operationPlanFor(image, OperationErase);
    if (!planned.plan) {
        return failed(path, {planned.misfit ? FailureArea::File : FailureArea::Call, UsbError::None,
                             planned.error});
    }
    const OperationPlan& plan = *planned.plan;
    ClaimResult claimed = claimForWork(tables_->holds, tables_->usbBus(), path);
    if (!claimed.interface) {
        return failed(path, std::move(claimed.failure));
    }
    ClaimedInterface& interface = *claimed.interface;
    const UsbError error =
        interface.device().setAlternateSetting(interface.interfaceNumber(), plan.alternateSetting);
    if (error != UsbError::None) {
        RequestFailure failure = failedRequest(
            interface.bus(), path, error,
            std::string("the alternate setting could not be selected: ") + describe(error));
        return failed(path, {FailureArea::Device, failure.usbError, std::move(failure.words)});
    }
    // On a thread of its own, with the precise waits of an operation's
    // thread, so that it reads as fast as the smart erase it stands for.
    StopSignal stopSignal(std::move(stop));
    RunOutcome run;
    std::thread reader([&] {
        askForPreciseWaits();
        run = runComparison(interface.device(), interface.interfaceNumber(), plan,
                            &interface.refusesReads, stopSignal);
    });
    reader.join();
    if (run.stopped) {
        return failed(path, {FailureArea::Call, UsbError::None, "the comparison was stopped"});
    }
    if (!run.succeeded) {
        // As with an operation, whether the device went is told by a fresh
        // look at the bus.
        RequestFailure failure =
            run.deviceGone ? RequestFailure{UsbError::NoDevice, run.error}
                           : failedRequest(interface.bus(), path, UsbError::Other, run.error);
        return failed(path, {FailureArea::Device, failure.usbError, std::move(failure.words)});
    }
    *comparison = countedFrom(run, plan, mode, interface.refusesReads.load());
    return DfuSuccess;
}

}  // namespace dfuse
