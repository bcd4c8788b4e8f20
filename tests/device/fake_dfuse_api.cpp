// The recording stand-in for the DfuSe library's C calls.
#include "fake_dfuse_api.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "dfuse/alternate_image.h"
#include "dfuse/device_hold.h"
#include "dfuse/failure_code.h"
#include "dfuse/smart_update.h"

namespace fake_dfuse {
namespace {

using dfuse::kFailure;
constexpr DfuFileHandle kFile = 7;

struct State {
    std::mutex mutex;
    Script script;
    std::vector<std::string> calls;
    std::set<std::string> held;
    std::set<DfuImageHandle> images;
    DfuImageHandle nextImage = 100;
    std::unique_ptr<MappingElement[]> mapping;
    OperationContext launched{};
    DfuOperationId nextOperation = 42;
    std::set<DfuOperationId> running;
};

State& state() {
    static State s;
    return s;
}

dfuse::CallFailure& threadFailure() {
    thread_local dfuse::CallFailure failure;
    return failure;
}

std::string imageName(DfuImageHandle image) {
    return "image " + std::to_string(image);
}

DfuCode launch(const OperationContext* context, const std::string& mode,
               DfuOperationId* operationId) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.calls.push_back("Launch(" + imageName(context->image) + ", " +
                      std::to_string(context->operation) + mode + ")");
    s.launched = *context;
    const bool works =
        context->operation == OperationErase ? s.script.launchWorks : s.script.writeLaunchWorks;
    if (!works) {
        threadFailure() = s.script.launchFailure;
        return kFailure;
    }
    *operationId = s.nextOperation++;
    s.running.insert(*operationId);
    return DfuSuccess;
}

}  // namespace

void reset(Script script) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.script = std::move(script);
    s.calls.clear();
    s.held.clear();
    s.images.clear();
    s.mapping.reset();
    s.launched = {};
    s.nextOperation = 42;
    s.running.clear();
}

std::vector<std::string> calls() {
    const std::lock_guard lock(state().mutex);
    return state().calls;
}

std::vector<std::string> heldDevices() {
    const std::lock_guard lock(state().mutex);
    return {state().held.begin(), state().held.end()};
}

std::vector<DfuImageHandle> liveImages() {
    const std::lock_guard lock(state().mutex);
    return {state().images.begin(), state().images.end()};
}

bool mappingLive() {
    const std::lock_guard lock(state().mutex);
    return state().mapping != nullptr;
}

OperationContext lastLaunched() {
    const std::lock_guard lock(state().mutex);
    return state().launched;
}

std::vector<DfuOperationId> runningOperations() {
    const std::lock_guard lock(state().mutex);
    return {state().running.begin(), state().running.end()};
}

}  // namespace fake_dfuse

using namespace fake_dfuse;

const dfuse::CallFailure& dfuse::lastFailure() {
    return threadFailure();
}

std::optional<dfuse::OperationOutcome> dfuse::operationOutcome(DfuOperationId operationId) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (!s.running.contains(operationId)) {
        return std::nullopt;
    }
    return s.script.outcome;
}

DfuCode dfuse::holdDevice(const char* devicePath) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.calls.push_back("Hold(" + std::string(devicePath) + ")");
    if (!s.script.holdWorks || s.held.contains(devicePath)) {
        threadFailure() = s.script.holdFailure;
        return kFailure;
    }
    s.held.insert(devicePath);
    return DfuSuccess;
}

bool dfuse::heldDeviceAnswers(const char* devicePath) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.calls.push_back("Answers(" + std::string(devicePath) + ")");
    return s.held.contains(devicePath) && s.script.heldAnswers;
}

DfuCode dfuse::releaseDevice(const char* devicePath) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.calls.push_back("Release(" + std::string(devicePath) + ")");
    return s.held.erase(devicePath) == 1 ? DfuSuccess : kFailure;
}

DfuCode STDFUPRT_CreateMappingFromDevice(const char* devicePath, MappingElement** mapping,
                                         uint32_t* elementCount) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.calls.push_back("CreateMapping(" + std::string(devicePath) + ")");
    if (!s.script.mappingWorks) {
        threadFailure() = s.script.mappingFailure;
        return kFailure;
    }
    s.mapping = std::make_unique<MappingElement[]>(s.script.mappingCount);
    *mapping = s.mapping.get();
    *elementCount = s.script.mappingCount;
    return DfuSuccess;
}

DfuCode STDFUPRT_DestroyMapping(MappingElement** mapping) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.calls.push_back("DestroyMapping");
    if (*mapping == nullptr || *mapping != s.mapping.get()) {
        return kFailure;
    }
    s.mapping.reset();
    *mapping = nullptr;
    return DfuSuccess;
}

DfuCode STDFUPRT_LaunchOperation(const OperationContext* context, DfuOperationId* operationId) {
    return launch(context, "", operationId);
}

DfuCode dfuse::launchOperation(const OperationContext* context, dfuse::UpdateMode mode,
                               DfuOperationId* operationId) {
    return launch(context, mode == dfuse::UpdateMode::Smart ? ", smart" : ", plain", operationId);
}

DfuCode STDFUPRT_GetOperationStatus(DfuOperationId operationId, OperationContext* context) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (!s.running.contains(operationId) || !s.script.statusWorks) {
        return kFailure;
    }
    *context = s.launched;
    context->percent = s.script.percent;
    return DfuSuccess;
}

DfuCode STDFUPRT_StopOperation(DfuOperationId operationId, OperationContext* context) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.calls.push_back("Stop(" + std::to_string(operationId) + ")");
    if (s.running.erase(operationId) == 0) {
        return kFailure;
    }
    *context = s.launched;
    context->percent = s.script.percent;
    return DfuSuccess;
}

DfuCode STDFUFILES_OpenExistingDFUFile(const char* path, DfuFileHandle* file, uint16_t* vendorId,
                                       uint16_t* productId, uint16_t* bcdDevice,
                                       uint8_t* imageCount) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    const bool nullIds = vendorId == nullptr && productId == nullptr && bcdDevice == nullptr;
    s.calls.push_back("Open(" + std::string(path) + (nullIds ? ")" : ", ids)"));
    if (!s.script.fileOpens) {
        threadFailure() = s.script.fileFailure;
        return kFailure;
    }
    *file = kFile;
    if (imageCount != nullptr) {
        *imageCount = static_cast<uint8_t>(s.script.targets.size());
    }
    return DfuSuccess;
}

DfuCode dfuse::readAlternateImage(DfuFileHandle file, std::uint8_t alternateSetting,
                                  DfuImageHandle* image) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    const auto& targets = s.script.targets;
    const auto first = std::ranges::find(targets, alternateSetting);
    if (file != kFile || first == targets.end()) {
        s.calls.push_back("ReadAlternate(" + std::to_string(alternateSetting) + ")");
        threadFailure() = {
            dfuse::FailureArea::File, dfuse::UsbError::None,
            "it holds no data for alternate setting " + std::to_string(alternateSetting)};
        return kFailure;
    }
    *image = s.nextImage + static_cast<DfuImageHandle>(first - targets.begin());
    s.images.insert(*image);
    s.calls.push_back("ReadAlternate(" + std::to_string(alternateSetting) +
                      ") = " + imageName(*image));
    return DfuSuccess;
}

DfuCode STDFUFILES_DuplicateImage(DfuImageHandle image, DfuImageHandle* copy) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    *copy = image + 1000;
    s.images.insert(*copy);
    s.calls.push_back("Duplicate(" + imageName(image) + ") = " + imageName(*copy));
    return DfuSuccess;
}

DfuCode STDFUFILES_FilterImageForOperation(DfuImageHandle image, const MappingElement* element,
                                           uint32_t operation, uint32_t filterOption) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    const auto index = element - s.mapping.get();
    s.calls.push_back("Filter(" + imageName(image) + ", element " + std::to_string(index) + ", " +
                      std::to_string(operation) + ", " + std::to_string(filterOption) + ")");
    if (!s.script.filterWorks) {
        threadFailure() = s.script.filterFailure;
        return kFailure;
    }
    return DfuSuccess;
}

DfuCode STDFUFILES_DestroyImage(DfuImageHandle* image) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.calls.push_back("DestroyImage(" + imageName(*image) + ")");
    if (s.images.erase(*image) == 0) {
        return kFailure;
    }
    *image = 0;
    return DfuSuccess;
}

DfuCode STDFUFILES_CloseDFUFile(DfuFileHandle) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.calls.push_back("Close");
    return DfuSuccess;
}
