// Forwarding from the sequencer's device-access interface to STUAPI.
#include "device/stuapi_device_access.h"

using update::DeviceFailure;

bool StuapiDeviceAccess::IsDevicePresent(const std::string& expectedDescription) {
    present_ = stuapi_.IsDevicePresent(expectedDescription) == 1;
    return present_;
}

std::string StuapiDeviceAccess::presentDevice() {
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
    status.failure = stuapi_.OperationFailure().value_or(std::string());
    if (const std::optional<dfuse::OperationOutcome> outcome = stuapi_.OperationOutcome()) {
        status.deviceGone = !status.failure.empty() && outcome->deviceGone;
        status.checking = outcome->checking;
        status.check = {outcome->bytes, outcome->checkedBytes, outcome->checkAsked};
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
