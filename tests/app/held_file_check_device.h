// A device access for the window's tests: the device is always there, and
// its file check is held up in the file system, on a named pipe that nobody
// writes, until the test releases the pipe; the check then fails as a file
// error. Nothing else works.
#pragma once

#include <optional>
#include <string>

#include "tests/update/blocking_fifo.h"
#include "update/device_access.h"

class HeldFileCheckDevice final : public update::DeviceAccess {
public:
    explicit HeldFileCheckDevice(BlockingFifo& pipe) : pipe_(pipe) {}

    bool IsDevicePresent(const std::string&) override { return true; }
    std::string presentDevice() override { return "USB-BUS1-PORT1-IF0 (held)"; }
    std::optional<update::DeviceFailure> HoldDevice() override { return std::nullopt; }
    void ReleaseDevice() override {}
    std::optional<update::DeviceFailure> CheckFile(const std::string& path, int) override {
        pipe_.Hold();
        return update::DeviceFailure{update::FailureKind::File, "the check of " + path + " ended"};
    }
    std::optional<update::DeviceFailure> LoadAndLaunch(const std::string&, int) override {
        return refused;
    }
    std::optional<update::DeviceFailure> CompareFile(const std::string&, int, std::stop_token,
                                                     update::FileComparison&) override {
        return refused;
    }
    std::optional<update::OperationStatus> operationStatus() override { return std::nullopt; }
    std::optional<update::DeviceFailure> launchWrite() override { return refused; }
    void stopOperation() override {}

private:
    BlockingFifo& pipe_;
    const update::DeviceFailure refused{update::FailureKind::Device, "not in this test"};
};
