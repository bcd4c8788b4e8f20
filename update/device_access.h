/*
 * What the update sequencer needs of device access: the device-access
 * object's checks and launch, its two operation fields, and the DfuSe calls
 * that the status poll makes. The production implementation forwards each
 * member to STUAPI or to the DfuSe function of the same name; tests use a
 * scripted stand-in.
 */
#ifndef UPDATE_DEVICE_ACCESS_H
#define UPDATE_DEVICE_ACCESS_H

#include <string>

#include "dfuse/dfuse.h"

class DeviceAccess {
public:
    virtual ~DeviceAccess() = default;

    // STUAPI's operations; true stands for its 1, false for its 0.
    virtual bool IsDevicePresent(const std::string& expectedDescription) = 0;
    virtual bool CheckFile(const std::string& path) = 0;
    virtual bool LoadAndLaunch(const std::string& path, int alternate) = 0;

    // STUAPI's fields: the running operation and the image kept for the write.
    virtual DfuOperationId& OperationId() = 0;
    virtual DfuImageHandle& UpgradeImage() = 0;

    // STDFUPRT_GetOperationStatus, STDFUPRT_StopOperation,
    // STDFUPRT_LaunchOperation, STDFUFILES_DestroyImage.
    virtual DfuCode GetOperationStatus(DfuOperationId operationId, OperationContext* context) = 0;
    virtual DfuCode StopOperation(DfuOperationId operationId, OperationContext* context) = 0;
    virtual DfuCode LaunchOperation(const OperationContext* context,
                                    DfuOperationId* operationId) = 0;
    virtual DfuCode DestroyImage(DfuImageHandle* image) = 0;
};

#endif
