// One failure record per thread, so that callers on different threads never
// read each other's causes.
#include "dfuse/last_failure.h"

namespace dfuse {
namespace {

CallFailure& threadFailure() {
    thread_local CallFailure failure;
    return failure;
}

}  // namespace

const CallFailure& lastFailure() {
    return threadFailure();
}

void setLastFailure(CallFailure failure) {
    threadFailure() = std::move(failure);
}

}  // namespace dfuse
