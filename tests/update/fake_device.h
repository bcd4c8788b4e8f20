// A device-access stand-in for the engine's tests: a scripted device whose
// running operation reports the percent the test sets (or advances by
// itself), whose hold, checks, launches and operations fail as the test says,
// with the kind and cause it gives, and which notes every hold, release,
// check, launch, comparison and stop, in one list of events as well. Files
// are noted and scripted by their name; the whole paths the engine gave
// are kept apart.
// Safe to call from several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "update/device_access.h"

struct LoadCall {
    std::string file;
    int alternate;
    bool operator==(const LoadCall&) const = default;
};

class FakeDevice : public update::DeviceAccess {
public:
    bool IsDevicePresent(const std::string& expectedDescription) override {
        std::lock_guard lock(mutex_);
        descriptions.insert(expectedDescription);
        ++presenceChecks;
        return present;
    }

    std::string presentDevice() override { return present ? "USB-BUS1-PORT1-IF0 (fake)" : ""; }

    std::optional<update::DeviceFailure> HoldDevice() override {
        std::lock_guard lock(mutex_);
        ++holds;
        events.push_back("hold");
        if (!present) {
            return gone;
        }
        if (failHold) {
            return failHold;
        }
        held = true;
        return std::nullopt;
    }

    void ReleaseDevice() override {
        std::lock_guard lock(mutex_);
        ++releases;
        events.push_back("release");
        held = false;
    }

    std::optional<update::DeviceFailure> CheckFile(const std::string& path,
                                                   int alternate) override {
        if (onCheck) {
            onCheck(path);
        }
        std::lock_guard lock(mutex_);
        const std::string name = std::filesystem::path(path).filename().string();
        checkedPaths.push_back(path);
        checks.push_back(name);
        checkAlternates.push_back(alternate);
        events.push_back("check " + name);
        if (!present) {
            return gone;
        }
        if (auto failure = failCheck.find(name); failure != failCheck.end()) {
            return failure->second;
        }
        return std::nullopt;
    }

    std::optional<update::DeviceFailure> LoadAndLaunch(const std::string& path,
                                                       int alternate) override {
        std::lock_guard lock(mutex_);
        const std::string name = std::filesystem::path(path).filename().string();
        loadedPaths.push_back(path);
        loads.push_back({name, alternate});
        events.push_back("load " + name);
        if (!present) {
            return gone;
        }
        if (auto failure = failLoad.find(name); failure != failLoad.end()) {
            return failure->second;
        }
        running_ = Operation{update::OperationKind::Erase, 0, {name, alternate}};
        writeKept_ = !withoutWriteImage;
        return std::nullopt;
    }

    std::optional<update::DeviceFailure> CompareFile(const std::string& path, int alternate,
                                                     std::stop_token stop,
                                                     update::FileComparison& comparison) override {
        if (onCompare) {
            onCompare(stop);
        }
        std::lock_guard lock(mutex_);
        const std::string name = std::filesystem::path(path).filename().string();
        compares.push_back({name, alternate});
        events.push_back("compare " + name);
        if (!present) {
            return gone;
        }
        if (stop.stop_requested()) {
            return update::DeviceFailure{update::FailureKind::Device, "the comparison was stopped"};
        }
        if (auto failure = failCompare.find(name); failure != failCompare.end()) {
            return failure->second;
        }
        comparison = comparisonOf.contains(name) ? comparisonOf[name] : update::FileComparison{};
        return std::nullopt;
    }

    std::optional<update::OperationStatus> operationStatus() override {
        std::lock_guard lock(mutex_);
        ++statusQueries;
        if (failStatusQuery || !running_) {
            return std::nullopt;
        }
        update::OperationStatus report;
        report.kind = running_->kind;
        report.percent = running_->percent;
        report.checking = running_->kind == update::OperationKind::Write && checking;
        if (auto fails = failEvery.find(running_->kind); fails != failEvery.end()) {
            report.failure = fails->second;
            report.deviceGone = failsAsGone;
        }
        if (running_->kind == update::OperationKind::Write && running_->percent == 100) {
            report.check = writeCheck;
        }
        if (percentStep > 0) {
            running_->percent =
                static_cast<uint8_t>(std::min(running_->percent + percentStep, 100));
        }
        return report;
    }

    std::optional<update::DeviceFailure> launchWrite() override {
        std::lock_guard lock(mutex_);
        const LoadCall load = running_ ? running_->load : LoadCall{};
        running_.reset();
        ++writeLaunches;
        const bool kept = writeKept_;
        writeKept_ = false;
        if (!kept || failLaunch) {
            return update::DeviceFailure{update::FailureKind::Device, "write launch"};
        }
        running_ = Operation{update::OperationKind::Write, 0, load};
        return std::nullopt;
    }

    void stopOperation() override {
        if (onStop) {
            onStop();
        }
        std::lock_guard lock(mutex_);
        ++stops;
        events.push_back("stop");
        if (running_ && running_->kind == update::OperationKind::Write &&
            running_->percent == 100) {
            writesCompleted.push_back(running_->load);
        }
        running_.reset();
        writeKept_ = false;
    }

    // Sets the percent that the running operation reports next.
    void SetPercent(int percent) {
        std::lock_guard lock(mutex_);
        running_.value().percent = static_cast<uint8_t>(percent);
    }

    // The kind of the running operation; Other when none runs.
    update::OperationKind RunningKind() {
        std::lock_guard lock(mutex_);
        return running_ ? running_->kind : update::OperationKind::Other;
    }

    // True while an operation runs or a write image is kept.
    bool HoldsAnything() {
        std::lock_guard lock(mutex_);
        return running_.has_value() || writeKept_;
    }

    void SetFailCheck(const std::string& file, std::optional<update::DeviceFailure> failure) {
        std::lock_guard lock(mutex_);
        failure ? void(failCheck.insert_or_assign(file, *failure)) : void(failCheck.erase(file));
    }

    // A file the device side finds fault with.
    static update::DeviceFailure BadFile(const std::string& file) {
        return {update::FailureKind::File, file + ": not a DfuSe file: at byte 0, no \"DfuSe\""};
    }
    // A file that holds nothing the device's memory can take.
    static update::DeviceFailure MismatchedFile(const std::string& file) {
        return {update::FailureKind::FileMismatch,
                file + ": it holds no data for alternate setting 1"};
    }

    // Runs read under the device's lock, for reading observations while
    // other threads may still call in.
    template <typename Read>
    auto Locked(Read read) {
        std::lock_guard lock(mutex_);
        return read();
    }

    // Script.
    std::atomic<bool> present{true};
    std::optional<update::DeviceFailure> failHold;
    std::map<std::string, update::DeviceFailure> failCheck;
    std::map<std::string, update::DeviceFailure> failLoad;
    std::map<std::string, update::DeviceFailure> failCompare;
    // What comparing each file finds; an empty comparison for the others.
    std::map<std::string, update::FileComparison> comparisonOf;
    // Runs first in every comparison, outside the device's lock, as if the
    // device were still being read then.
    std::function<void(const std::stop_token&)> onCompare;
    // Every operation of the kind ends failed at once, with this cause.
    std::map<update::OperationKind, std::string> failEvery;
    // The operations failEvery fails ended so because the device went away.
    bool failsAsGone = false;
    // What every write reports proven once it is at 100.
    update::WriteCheck writeCheck{1000, 1000, true};
    bool failStatusQuery = false;
    bool failLaunch = false;
    bool withoutWriteImage = false;
    // Writes report that they read back what they wrote.
    bool checking = false;
    int percentStep = 0;
    // Runs first in every stop, as if another thread acted just then.
    std::function<void()> onStop;
    // Runs first in every file check, outside the device's lock, as if the
    // file system held the check up there.
    std::function<void(const std::string&)> onCheck;

    // Observations.
    std::set<std::string> descriptions;
    int presenceChecks = 0;
    int holds = 0;
    int releases = 0;
    bool held = false;
    // "hold", "release", "check FILE", "load FILE", "compare FILE", "stop",
    // in order.
    std::vector<std::string> events;
    std::vector<std::string> checks;
    std::vector<int> checkAlternates;
    std::vector<LoadCall> loads;
    std::vector<LoadCall> compares;
    std::vector<std::string> checkedPaths;
    std::vector<std::string> loadedPaths;
    int writeLaunches = 0;
    std::vector<LoadCall> writesCompleted;
    int statusQueries = 0;
    int stops = 0;

    // What a check or launch gives while the device is away.
    const update::DeviceFailure gone{update::FailureKind::DeviceGone, "the device is not attached"};

private:
    struct Operation {
        update::OperationKind kind;
        uint8_t percent;
        LoadCall load;
    };

    std::mutex mutex_;
    std::optional<Operation> running_;
    bool writeKept_ = false;
};
