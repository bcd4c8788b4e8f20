// Forwarding from the sequencer's device-access interface to STUAPI and the
// DfuSe calls.
#include "device/stuapi_device_access.h"

bool StuapiDeviceAccess::IsDevicePresent(const std::string& expectedDescription) {
    return stuapi_.IsDevicePresent(expectedDescription) == 1;
}

bool StuapiDeviceAccess::CheckFile(const std::string& path) {
    return stuapi_.CheckFile(path) == 1;
}

bool StuapiDeviceAccess::LoadAndLaunch(const std::string& path, int alternate) {
    return stuapi_.LoadAndLaunch(path, alternate) == 1;
}

DfuCode StuapiDeviceAccess::GetOperationStatus(DfuOperationId operationId,
                                               OperationContext* context) {
    return STDFUPRT_GetOperationStatus(operationId, context);
}

DfuCode StuapiDeviceAccess::StopOperation(DfuOperationId operationId, OperationContext* context) {
    return STDFUPRT_StopOperation(operationId, context);
}

DfuCode StuapiDeviceAccess::LaunchOperation(const OperationContext* context,
                                            DfuOperationId* operationId) {
    return STDFUPRT_LaunchOperation(context, operationId);
}

DfuCode StuapiDeviceAccess::DestroyImage(DfuImageHandle* image) {
    return STDFUFILES_DestroyImage(image);
}
