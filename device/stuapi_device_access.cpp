// Forwarding from the engine's device-access interface to STUAPI.
#include "device/stuapi_device_access.h"

#include "dfuse/libusb_bus.h"

using update::DeviceFailure;

// Turns STUAPI's results into the engine's: a call that gives 1 becomes an empty optional, and
// another result becomes a copy of the failure STUAPI kept, fetched straight after the call,
// before a later failure can replace it. Comparison counts and the operation's record are copied
// into the engine's own types. presentDevice answers from the flag left by IsDevicePresent, so
// that check has to run first.
std::unique_ptr<StuapiDeviceAccess> StuapiDeviceAccess::withSessionOfItsOwn(
    std::unique_ptr<device::DfuInterfaceSource> source, device::UpdateMode updateMode) {
    // The constructor used here is private, which std::make_unique could not reach. The session is
    // handed over with the object, which keeps it alive for as long as its STUAPI refers to it.
    return std::unique_ptr<StuapiDeviceAccess>(
        new StuapiDeviceAccess(std::move(source), updateMode, std::make_unique<dfuse::Session>()));
}

bool StuapiDeviceAccess::IsDevicePresent(const std::string& expectedDescription) {
    present_ = stuapi_.IsDevicePresent(expectedDescription) == 1;
    return present_;
}

std::string StuapiDeviceAccess::presentDevice() {
    // STUAPI keeps the path of a device no longer seen, so without this test one that has gone
    // would still be named.
    if (!present_) {
        return {};
    }
    return stuapi_.devicePath() + " (" + stuapi_.deviceDescription() + ")";
}

std::optional<DeviceFailure> StuapiDeviceAccess::HoldDevice() {
    if (stuapi_.HoldDevice() == 1) {
        return std::nullopt;
    }
    return stuapi_.lastFailure();
}

void StuapiDeviceAccess::ReleaseDevice() {
    stuapi_.ReleaseDevice();
}

std::optional<DeviceFailure> StuapiDeviceAccess::CheckFile(const std::string& path,
                                                           int alternateSetting) {
    if (stuapi_.CheckFile(path, alternateSetting) == 1) {
        return std::nullopt;
    }
    return stuapi_.lastFailure();
}

std::optional<DeviceFailure> StuapiDeviceAccess::LoadAndLaunch(const std::string& path,
                                                               int alternateSetting) {
    if (stuapi_.LoadAndLaunch(path, alternateSetting) == 1) {
        return std::nullopt;
    }
    return stuapi_.lastFailure();
}

std::optional<DeviceFailure> StuapiDeviceAccess::CompareFile(const std::string& path,
                                                             int alternateSetting,
                                                             std::stop_token stop,
                                                             update::FileComparison& comparison) {
    dfuse::ImageComparison found;
    // Filled apart from the caller's comparison, which a failed or stopped run therefore leaves
    // untouched.
    if (stuapi_.CompareFile(path, alternateSetting, std::move(stop), found) != 1) {
        return stuapi_.lastFailure();
    }
    // Matched by position, so the order must stay that of update::FileComparison. The cast drops
    // any fraction of a microsecond.
    comparison = {found.sectors,
                  found.matching,
                  found.blank,
                  found.differing,
                  found.unread,
                  found.readsRefused,
                  found.bytes,
                  found.bytesRead,
                  std::chrono::duration_cast<std::chrono::microseconds>(found.readTime),
                  found.estimate.erase,
                  found.estimate.write};
    return std::nullopt;
}

std::optional<update::OperationStatus> StuapiDeviceAccess::operationStatus() {
    const std::optional<OperationContext> record = stuapi_.OperationStatus();
    if (!record) {
        return std::nullopt;
    }
    update::OperationKind kind = update::OperationKind::Other;
    if (record->operation == OperationErase) {
        kind = update::OperationKind::Erase;
    } else if (record->operation == OperationUpgrade) {
        kind = update::OperationKind::Write;
    }
    update::OperationStatus status;
    status.kind = kind;
    status.percent = record->percent;
    // Empty text stands for no failure; the test for deviceGone below relies on that.
    status.failure = stuapi_.OperationFailure().value_or(std::string());
    if (const std::optional<dfuse::OperationOutcome> outcome = stuapi_.OperationOutcome()) {
        // An outcome marked deviceGone counts only once a failure is reported: with empty text the
        // status says false whatever the outcome holds.
        status.deviceGone = !status.failure.empty() && outcome->deviceGone;
        status.checking = outcome->checking;
        status.check = {outcome->bytes, outcome->checkedBytes, outcome->checkAsked};
        status.bytes = outcome->bytes;
    }
    return status;
}

std::optional<DeviceFailure> StuapiDeviceAccess::launchWrite() {
    if (stuapi_.LaunchWrite() == 1) {
        return std::nullopt;
    }
    return stuapi_.lastFailure();
}

void StuapiDeviceAccess::stopOperation() {
    stuapi_.StopOperation();
}
