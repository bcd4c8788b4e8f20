// Forwarding from the sequencer's device-access interface to STUAPI.
#include "device/stuapi_device_access.h"

bool StuapiDeviceAccess::IsDevicePresent(const std::string& expectedDescription) {
    return stuapi_.IsDevicePresent(expectedDescription) == 1;
}

bool StuapiDeviceAccess::CheckFile(const std::string& path) {
    return stuapi_.CheckFile(path) == 1;
}

bool StuapiDeviceAccess::LoadAndLaunch(const std::string& path, int alternateSetting) {
    return stuapi_.LoadAndLaunch(path, alternateSetting) == 1;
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
    return update::OperationStatus{kind, record->percent};
}

bool StuapiDeviceAccess::launchWrite() {
    return stuapi_.LaunchWrite() == 1;
}

void StuapiDeviceAccess::stopOperation() {
    stuapi_.StopOperation();
}
