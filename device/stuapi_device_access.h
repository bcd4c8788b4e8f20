// The update engine's device access, served by STUAPI: each member
// forwards to the STUAPI operation of the same name, turning its 1/0 into
// none or STUAPI's last failure, and its operation record, with how the
// operation stands (why it ended short, whether it is reading back, what a
// finished write proved), into the engine's report.
#pragma once

#include <memory>

#include "device/dfu_interface_source.h"
#include "device/stuapi.h"
#include "dfuse/session.h"
#include "update/device_access.h"

class StuapiDeviceAccess final : public update::DeviceAccess {
public:
    // Over the library's default session, which the window's one device uses.
    explicit StuapiDeviceAccess(std::unique_ptr<device::DfuInterfaceSource> source,
                                device::UpdateMode updateMode = device::UpdateMode::Plain)
        : stuapi_(std::move(source), updateMode) {}

    // Over a DfuSe session of its own, on a libusb context of its own, so that
    // one of several devices driven at once shares nothing of its operations
    // or its transfers with the others.
    static std::unique_ptr<StuapiDeviceAccess> withSessionOfItsOwn(
        std::unique_ptr<device::DfuInterfaceSource> source, device::UpdateMode updateMode);

    bool IsDevicePresent(const std::string& expectedDescription) override;
    std::string presentDevice() override;
    std::optional<update::DeviceFailure> HoldDevice() override;
    void ReleaseDevice() override;
    std::optional<update::DeviceFailure> CheckFile(const std::string& path,
                                                   int alternateSetting) override;
    std::optional<update::DeviceFailure> LoadAndLaunch(const std::string& path,
                                                       int alternateSetting) override;
    std::optional<update::DeviceFailure> CompareFile(const std::string& path, int alternateSetting,
                                                     std::stop_token stop,
                                                     update::FileComparison& comparison) override;

    std::optional<update::OperationStatus> operationStatus() override;
    std::optional<update::DeviceFailure> launchWrite() override;
    void stopOperation() override;

private:
    StuapiDeviceAccess(std::unique_ptr<device::DfuInterfaceSource> source,
                       device::UpdateMode updateMode, std::unique_ptr<dfuse::Session> session)
        : ownSession_(std::move(session)), stuapi_(std::move(source), updateMode, *ownSession_) {}

    std::unique_ptr<dfuse::Session> ownSession_;  // before what works over it
    STUAPI stuapi_;
    bool present_ = false;  // the last check's answer; the watcher's thread only
};
