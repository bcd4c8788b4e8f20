// Forwarding from the sequencer's device-access interface to STUAPI.
#include "device/stuapi_device_access.h"

using update::DeviceFailure;

// Keeps the answer for presentDevice, so that the two calls belong in this order on the watcher's
// thread.
bool StuapiDeviceAccess::IsDevicePresent(const std::string& expectedDescription) {
    present_ = stuapi_.IsDevicePresent(expectedDescription) == 1;
    return present_;
}

std::string StuapiDeviceAccess::presentDevice() {
    // STUAPI keeps the last path it saw even after the device has gone, so without this test an
    // unplugged device would still be reported.
    if (!present_) {
        return {};
    }
    return stuapi_.devicePath() + " (" + stuapi_.deviceDescription() + ")";
}

std::optional<DeviceFailure> StuapiDeviceAccess::CheckFile(const std::string& path) {
    if (stuapi_.CheckFile(path) == 1) {
        return std::nullopt;
    }
    // Read straight after the failing call: the next failure overwrites it, and a success leaves
    // an older one in place.
    return stuapi_.lastFailure();
}

std::optional<DeviceFailure> StuapiDeviceAccess::LoadAndLaunch(const std::string& path,
                                                               int alternateSetting) {
    if (stuapi_.LoadAndLaunch(path, alternateSetting) == 1) {
        return std::nullopt;
    }
    return stuapi_.lastFailure();
}

std::optional<update::OperationStatus> StuapiDeviceAccess::operationStatus() {
    const std::optional<OperationContext> record = stuapi_.OperationStatus();
    if (!record) {
        return std::nullopt;
    }
    // An operation code that is neither erase nor upgrade is reported as Other instead of being
    // dropped.
    update::OperationKind kind = update::OperationKind::Other;
    if (record->operation == OperationErase) {
        kind = update::OperationKind::Erase;
    } else if (record->operation == OperationUpgrade) {
        kind = update::OperationKind::Write;
    }
    // The failure text is empty while the operation runs and once it has succeeded, so a non-empty
    // text marks an operation that ended short.
    return update::OperationStatus{kind, record->percent,
                                   stuapi_.OperationFailure().value_or(std::string())};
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
