/*
 * A device-access stand-in for the sequencer's tests: a scripted device with
 * operations whose percent the test sets (or that advance by themselves), and
 * an image table that catches leaks and double frees. Safe to call from
 * several threads.
 */
#ifndef TESTS_UPDATE_FAKE_DEVICE_H
#define TESTS_UPDATE_FAKE_DEVICE_H

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "update/device_access.h"

inline constexpr DfuCode fakeFailure = 0x12340001u;

struct LoadCall {
    std::string file;
    int alternate;
    bool operator==(const LoadCall&) const = default;
};

class FakeDevice : public DeviceAccess {
public:
    bool IsDevicePresent(const std::string& expectedDescription) override {
        std::lock_guard lock(mutex_);
        descriptions.insert(expectedDescription);
        ++presenceChecks;
        return present;
    }

    bool CheckFile(const std::string& path) override {
        std::lock_guard lock(mutex_);
        checks.push_back(path);
        return present && !failCheck.contains(path);
    }

    bool LoadAndLaunch(const std::string& path, int alternate) override {
        std::lock_guard lock(mutex_);
        loads.push_back({path, alternate});
        if (!present || failLoad.contains(path)) {
            return false;
        }
        const DfuImageHandle eraseImage = NewImage();
        if (upgradeImage_ != 0) {
            DestroyLocked(&upgradeImage_);
        }
        upgradeImage_ = withoutUpgradeImage ? 0 : NewImage();
        OperationContext context{};
        context.operation = OperationErase;
        context.image = eraseImage;
        operationId_ = StartOperation(context, {path, alternate});
        return true;
    }

    DfuOperationId& OperationId() override { return operationId_; }
    DfuImageHandle& UpgradeImage() override { return upgradeImage_; }

    DfuCode GetOperationStatus(DfuOperationId operationId, OperationContext* context) override {
        std::lock_guard lock(mutex_);
        ++statusQueries;
        auto found = operations_.find(operationId);
        if (failStatusQuery || found == operations_.end()) {
            // What a failing library might leave behind.
            context->operation = 0xDEADBEEFu;
            context->image = 0xBADu;
            context->percent = 77;
            return fakeFailure;
        }
        Operation& operation = found->second;
        *context = operation.context;
        if (percentStep > 0 && !operation.stopped) {
            const int next = operation.context.percent + percentStep;
            operation.context.percent = static_cast<uint8_t>(std::min(next, 100));
        }
        return DfuSuccess;
    }

    DfuCode StopOperation(DfuOperationId operationId, OperationContext* context) override {
        std::lock_guard lock(mutex_);
        ++stops;
        auto found = operations_.find(operationId);
        if (found == operations_.end()) {
            return fakeFailure;
        }
        Operation& operation = found->second;
        operation.stopped = true;
        *context = operation.context;
        if (operation.context.operation == OperationUpgrade && operation.context.percent == 100) {
            writesCompleted.push_back(operation.load);
        }
        return DfuSuccess;
    }

    DfuCode LaunchOperation(const OperationContext* context, DfuOperationId* operationId) override {
        std::lock_guard lock(mutex_);
        relaunches.push_back(*context);
        if (failLaunch || !liveImages.contains(context->image)) {
            return fakeFailure;
        }
        auto previous = operations_.find(operationId_);
        const LoadCall load = previous != operations_.end() ? previous->second.load : LoadCall{};
        OperationContext started = *context;
        started.percent = 0;
        *operationId = StartOperation(started, load);
        return DfuSuccess;
    }

    DfuCode DestroyImage(DfuImageHandle* image) override {
        std::lock_guard lock(mutex_);
        return DestroyLocked(image);
    }

    // Sets the percent that the running operation reports next.
    void SetPercent(int percent) {
        std::lock_guard lock(mutex_);
        operations_.at(operationId_).context.percent = static_cast<uint8_t>(percent);
    }

    uint32_t RunningOperationCode() {
        std::lock_guard lock(mutex_);
        auto found = operations_.find(operationId_);
        return found == operations_.end() ? 0 : found->second.context.operation;
    }

    std::set<DfuImageHandle> LiveImages() {
        std::lock_guard lock(mutex_);
        return liveImages;
    }

    void SetFailCheck(const std::string& file, bool fail) {
        std::lock_guard lock(mutex_);
        fail ? void(failCheck.insert(file)) : void(failCheck.erase(file));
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
    std::set<std::string> failCheck;
    std::set<std::string> failLoad;
    bool failStatusQuery = false;
    bool failLaunch = false;
    bool withoutUpgradeImage = false;
    int percentStep = 0;

    // Observations.
    std::set<std::string> descriptions;
    int presenceChecks = 0;
    std::vector<std::string> checks;
    std::vector<LoadCall> loads;
    std::vector<OperationContext> relaunches;
    std::vector<LoadCall> writesCompleted;
    int statusQueries = 0;
    int stops = 0;
    std::set<DfuImageHandle> liveImages;
    std::vector<DfuImageHandle> badDestroys;

private:
    struct Operation {
        OperationContext context;
        LoadCall load;
        bool stopped = false;
    };

    DfuImageHandle NewImage() {
        liveImages.insert(nextHandle_);
        return nextHandle_++;
    }

    DfuOperationId StartOperation(const OperationContext& context, const LoadCall& load) {
        const DfuOperationId id = nextHandle_++;
        operations_[id] = {context, load, false};
        return id;
    }

    DfuCode DestroyLocked(DfuImageHandle* image) {
        if (liveImages.erase(*image) == 0) {
            badDestroys.push_back(*image);
            return fakeFailure;
        }
        *image = 0;
        return DfuSuccess;
    }

    std::mutex mutex_;
    uint32_t nextHandle_ = 1;
    DfuOperationId operationId_ = 0;
    DfuImageHandle upgradeImage_ = 0;
    std::map<DfuOperationId, Operation> operations_;
};

#endif
