// How a launched operation ended, for tests and tools that need more than
// the percent the C interface reports.
#pragma once

#include <optional>
#include <string>

#include "dfuse/dfuse.h"

namespace dfuse {

struct OperationOutcome {
    bool running = true;
    bool succeeded = false;
    bool stopped = false;
    std::string error;  // plain words, for an operation that failed
};

// Nothing for an unknown or stopped operation.
std::optional<OperationOutcome> operationOutcome(DfuOperationId operationId);

}  // namespace dfuse
