// The update sequencer's device access, served by STUAPI and the DfuSe
// library's C calls: each member forwards to the operation or call of the
// same name.
#pragma once

#include <memory>

#include "device/dfu_interface_source.h"
#include "device/stuapi.h"
#include "update/device_access.h"

class StuapiDeviceAccess final : public DeviceAccess {
public:
    explicit StuapiDeviceAccess(std::unique_ptr<device::DfuInterfaceSource> source)
        : stuapi_(std::move(source)) {}

    bool IsDevicePresent(const std::string& expectedDescription) override;
    bool CheckFile(const std::string& path) override;
    bool LoadAndLaunch(const std::string& path, int alternate) override;

    DfuOperationId& OperationId() override { return stuapi_.operationId; }
    DfuImageHandle& UpgradeImage() override { return stuapi_.upgradeImage; }

    DfuCode GetOperationStatus(DfuOperationId operationId, OperationContext* context) override;
    DfuCode StopOperation(DfuOperationId operationId, OperationContext* context) override;
    DfuCode LaunchOperation(const OperationContext* context, DfuOperationId* operationId) override;
    DfuCode DestroyImage(DfuImageHandle* image) override;

private:
    STUAPI stuapi_;
};
