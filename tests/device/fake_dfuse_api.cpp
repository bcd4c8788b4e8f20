// The recording stand-in for the calls of the DfuSe library's sessions.
#include "fake_dfuse_api.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "dfuse/failure_code.h"
#include "dfuse/session.h"

namespace fake_dfuse {
namespace {

using dfuse::kFailure;
// Every successful open hands out this one handle, and readAlternateImage refuses any other.
constexpr DfuFileHandle kFile = 7;

// Everything the fake remembers, shared by all sessions of the process, so a device held through
// one session is also held for another. Each function below takes the mutex once for its whole
// body; it is not recursive, so none of them may call another that locks.
struct State {
    std::mutex mutex;
    Script script;
    std::vector<std::string> calls;
    std::set<std::string> held;
    std::set<DfuImageHandle> images;
    DfuImageHandle nextImage = 100;
    // Owns the elements whose address createMappingFromDevice gives out; at most one mapping is
    // live at a time.
    std::unique_ptr<MappingElement[]> mapping;
    // The context of the latest launch, not one per operation: status and stop answer with it
    // whichever running id they are asked about.
    OperationContext launched{};
    DfuOperationId nextOperation = 42;
    std::set<DfuOperationId> running;
    std::set<const dfuse::Session*> sessions;
};

State& state() {
    static State s;
    return s;
}

// Kept per thread and outside the mutex: a failure can be read only on the thread whose call
// failed. A call that succeeds leaves it as it was, and so does reset.
dfuse::CallFailure& threadFailure() {
    thread_local dfuse::CallFailure failure;
    return failure;
}

std::string imageName(DfuImageHandle image) {
    return "image " + std::to_string(image);
}

}  // namespace

// Operation ids start at 42 again, so the log lines a test expects do not depend on the tests
// before it. Freeing the mapping ends the life of every element pointer given out earlier.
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
    s.sessions.clear();
}

// The copy is made before the lock is released, so the caller can go through it while other
// threads add calls.
std::vector<std::string> calls() {
    const std::lock_guard lock(state().mutex);
    return state().calls;
}

// Comes out sorted by path, not in the order of holding, because the set is ordered.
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

std::vector<const dfuse::Session*> sessionsCalled() {
    const std::lock_guard lock(state().mutex);
    return {state().sessions.begin(), state().sessions.end()};
}

}  // namespace fake_dfuse

using namespace fake_dfuse;

// Sessions keep nothing of their own here: the script and the log are the
// test program's.
struct dfuse::SessionTables {};

// The bus is ignored: no call in this program reaches a USB device through a session.
dfuse::Session::Session(std::shared_ptr<UsbBus>) {}

dfuse::Session::~Session() = default;

// One object for the whole process, so its address in sessionsCalled tells calls on the default
// session from those on a session of the test's own.
dfuse::Session& dfuse::defaultSession() {
    static Session session;
    return session;
}

const dfuse::CallFailure& dfuse::lastFailure() {
    return threadFailure();
}

// An operation counts as running until it is stopped, even when the scripted outcome says it has
// ended; after the stop there is no outcome. The query is left out of the log, though its session
// is noted.
std::optional<dfuse::OperationOutcome> dfuse::Session::operationOutcome(
    DfuOperationId operationId) const {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    if (!s.running.contains(operationId)) {
        return std::nullopt;
    }
    return s.script.outcome;
}

DfuCode dfuse::Session::holdDevice(const char* devicePath) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    // Written down before the answer is decided, so refused calls show in the log too.
    s.calls.push_back("Hold(" + std::string(devicePath) + ")");
    // A second hold of the same path fails even when the script lets holds work, and leaves the
    // same scripted failure.
    if (!s.script.holdWorks || s.held.contains(devicePath)) {
        threadFailure() = s.script.holdFailure;
        return kFailure;
    }
    s.held.insert(devicePath);
    return DfuSuccess;
}

bool dfuse::Session::heldDeviceAnswers(const char* devicePath) const {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    s.calls.push_back("Answers(" + std::string(devicePath) + ")");
    return s.held.contains(devicePath) && s.script.heldAnswers;
}

DfuCode dfuse::Session::releaseDevice(const char* devicePath) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    s.calls.push_back("Release(" + std::string(devicePath) + ")");
    // Erasing yields the number of entries removed, so releasing a device that is not held, or
    // releasing it twice, fails.
    return s.held.erase(devicePath) == 1 ? DfuSuccess : kFailure;
}

DfuCode dfuse::Session::createMappingFromDevice(const char* devicePath, MappingElement** mapping,
                                                std::uint32_t* elementCount) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    s.calls.push_back("CreateMapping(" + std::string(devicePath) + ")");
    if (!s.script.mappingWorks) {
        threadFailure() = s.script.mappingFailure;
        return kFailure;
    }
    // The elements are value-initialized. Assigning frees any earlier mapping, whose pointers must
    // not be used afterwards.
    s.mapping = std::make_unique<MappingElement[]>(s.script.mappingCount);
    *mapping = s.mapping.get();
    *elementCount = s.script.mappingCount;
    return DfuSuccess;
}

DfuCode dfuse::Session::destroyMapping(MappingElement** mapping) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    s.calls.push_back("DestroyMapping");
    // The null check comes first because with no mapping live the owner's pointer is null as well,
    // and a null argument would otherwise pass as a match.
    if (*mapping == nullptr || *mapping != s.mapping.get()) {
        return kFailure;
    }
    s.mapping.reset();
    *mapping = nullptr;
    return DfuSuccess;
}

DfuCode dfuse::Session::launchOperation(const OperationContext* context, dfuse::UpdateMode mode,
                                        DfuOperationId* operationId) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    s.calls.push_back("Launch(" + imageName(context->image) + ", " +
                      std::to_string(context->operation) +
                      (mode == dfuse::UpdateMode::Smart ? ", smart)" : ")"));
    // Stored before the script decides, so lastLaunched also shows a launch that was refused.
    s.launched = *context;
    // Erases and all other operations are scripted apart, which lets a test have the erase start
    // and the write after it fail. An id is used up only by a launch that works: the first two get
    // 42 and 43.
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

// The stop token is unnamed and never looked at, so a requested stop does not change the answer.
// The comparison is filled in only on success.
DfuCode dfuse::Session::compareImage(const char* devicePath, DfuImageHandle image,
                                     dfuse::UpdateMode mode, std::stop_token,
                                     dfuse::ImageComparison* comparison) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    s.calls.push_back("Compare(" + std::string(devicePath) + ", " + imageName(image) +
                      (mode == dfuse::UpdateMode::Smart ? ", smart)" : ")"));
    if (!s.script.compareWorks) {
        threadFailure() = s.script.compareFailure;
        return kFailure;
    }
    *comparison = s.script.comparison;
    return DfuSuccess;
}

// Polling may happen any number of times, so it is not logged and the call list stays the same
// from run to run.
DfuCode dfuse::Session::getOperationStatus(DfuOperationId operationId,
                                           OperationContext* context) const {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    if (!s.running.contains(operationId) || !s.script.statusWorks) {
        return kFailure;
    }
    *context = s.launched;
    // Set after the copy, which would otherwise bring back the percent the caller launched with.
    context->percent = s.script.percent;
    return DfuSuccess;
}

DfuCode dfuse::Session::stopOperation(DfuOperationId operationId, OperationContext* context) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    s.calls.push_back("Stop(" + std::to_string(operationId) + ")");
    // The id is removed here, so a second stop of the same operation fails, as do later status
    // queries for it.
    if (s.running.erase(operationId) == 0) {
        return kFailure;
    }
    *context = s.launched;
    context->percent = s.script.percent;
    return DfuSuccess;
}

DfuCode dfuse::Session::openExistingDfuFile(const char* path, DfuFileHandle* file,
                                            std::uint16_t* vendorId, std::uint16_t* productId,
                                            std::uint16_t* bcdDevice, std::uint8_t* imageCount) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    // The ids are not filled in; the log only tells whether at least one of the three was asked
    // for.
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

DfuCode dfuse::Session::readAlternateImage(DfuFileHandle file, std::uint8_t alternateSetting,
                                           DfuImageHandle* image) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    const auto& targets = s.script.targets;
    // Finds the first target with this setting. With targets {0, 1, 1}, setting 1 is found at
    // index 1 and becomes image 101; the third target is never reached.
    const auto first = std::ranges::find(targets, alternateSetting);
    if (file != kFile || first == targets.end()) {
        s.calls.push_back("ReadAlternate(" + std::to_string(alternateSetting) + ")");
        threadFailure() = {
            dfuse::FailureArea::File, dfuse::UsbError::None,
            "it holds no data for alternate setting " + std::to_string(alternateSetting)};
        return kFailure;
    }
    *image = s.nextImage + static_cast<DfuImageHandle>(first - targets.begin());
    // Reading the same setting again gives the same handle, and the set keeps it once, so a single
    // destroyImage ends it.
    s.images.insert(*image);
    s.calls.push_back("ReadAlternate(" + std::to_string(alternateSetting) +
                      ") = " + imageName(*image));
    return DfuSuccess;
}

// The offset keeps copies apart from the images read and shows their origin in the log: image 101
// is copied as 1101.
DfuCode dfuse::Session::duplicateImage(DfuImageHandle image, DfuImageHandle* copy) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    *copy = image + 1000;
    s.images.insert(*copy);
    s.calls.push_back("Duplicate(" + imageName(image) + ") = " + imageName(*copy));
    return DfuSuccess;
}

DfuCode dfuse::Session::filterImageForOperation(DfuImageHandle image, const MappingElement* element,
                                                std::uint32_t operation,
                                                std::uint32_t filterOption) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    // Turns the pointer back into an index, so &mapping[1] is logged as element 1. The element has
    // to belong to the live mapping for the subtraction to mean anything.
    const auto index = element - s.mapping.get();
    s.calls.push_back("Filter(" + imageName(image) + ", element " + std::to_string(index) + ", " +
                      std::to_string(operation) + ", " + std::to_string(filterOption) + ")");
    if (!s.script.filterWorks) {
        threadFailure() = s.script.filterFailure;
        return kFailure;
    }
    return DfuSuccess;
}

DfuCode dfuse::Session::destroyImage(DfuImageHandle* image) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    // Logged before the handle is set to 0, while it still names the image.
    s.calls.push_back("DestroyImage(" + imageName(*image) + ")");
    if (s.images.erase(*image) == 0) {
        return kFailure;
    }
    *image = 0;
    return DfuSuccess;
}

// Succeeds for any handle and leaves the images read from the file alive; they have to be
// destroyed on their own.
DfuCode dfuse::Session::closeDfuFile(DfuFileHandle) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.sessions.insert(this);
    s.calls.push_back("Close");
    return DfuSuccess;
}
