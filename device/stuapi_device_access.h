// The update sequencer's device access, served by STUAPI: each member
// forwards to the STUAPI operation of the same name, turning its 1/0 into
// none or STUAPI's last failure, and its operation record, with how the
// operation stands (why it ended short, whether it is reading back, what a
// finished write proved), into the sequencer's report.
#pragma once

#include <memory>

#include "device/dfu_interface_source.h"
#include "device/stuapi.h"
#include "update/device_access.h"

class StuapiDeviceAccess final : public update::DeviceAccess {
public:
    explicit StuapiDeviceAccess(std::unique_ptr<device::DfuInterfaceSource> source,
                                device::UpdateMode updateMode = device::UpdateMode::Plain)
        : stuapi_(std::move(source), updateMode) {}

    bool IsDevicePresent(const std::string& expectedDescription) override;
    std::string presentDevice() override;
    std::optional<update::DeviceFailure> HoldDevice() override;
    void ReleaseDevice() override;
    std::optional<update::DeviceFailure> CheckFile(const std::string& path,
                                                   int alternateSetting) override;
    std::optional<update::DeviceFailure> LoadAndLaunch(const std::string& path,
                                                       int alternateSetting) override;

    std::optional<update::OperationStatus> operationStatus() override;
    std::optional<update::DeviceFailure> launchWrite() override;
    void stopOperation() override;

private:
    STUAPI stuapi_;
    bool present_ = false;  // the last check's answer; the watcher's thread only
};
