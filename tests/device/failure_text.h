// A device failure in one line, its kind first: what the device tests print
// and compare.
#pragma once

#include <optional>
#include <string>

#include "update/device_access.h"

namespace failure_text {

// Returns the enumerator's own spelling, so an expected text in a test has to match it letter for
// letter.
inline std::string kindName(update::FailureKind kind) {
    switch (kind) {
        case update::FailureKind::File:
            return "File";
        case update::FailureKind::FileMismatch:
            return "FileMismatch";
        case update::FailureKind::HeldByAnotherProgram:
            return "HeldByAnotherProgram";
        case update::FailureKind::UpdatedByAnotherCopy:
            return "UpdatedByAnotherCopy";
        case update::FailureKind::DeviceGone:
            return "DeviceGone";
        case update::FailureKind::NoAccess:
            return "NoAccess";
        case update::FailureKind::Device:
            return "Device";
    }
    // Reached only by a value outside the cases above; without a default label, compilers can warn
    // about a kind left out.
    return "?";
}

// No failure gives "ok"; a NoAccess failure with the cause "denied" gives "NoAccess: denied".
inline std::string described(const std::optional<update::DeviceFailure>& failure) {
    return failure ? kindName(failure->kind) + ": " + failure->cause : "ok";
}

}  // namespace failure_text
