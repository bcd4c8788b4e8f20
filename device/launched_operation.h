// A DfuSe operation that has been launched in a session, with the image it
// works on: the image is handed over at the launch and destroyed when the
// operation is stopped, so whoever holds the operation holds everything it
// uses. The session outlives it.
#pragma once

#include <optional>
#include <string>

#include "device/dfuse_handles.h"
#include "device/update_mode.h"
#include "dfuse/dfuse.h"
#include "dfuse/operation_outcome.h"
#include "dfuse/session.h"

namespace device {

class LaunchedOperation {
public:
    // Launches the operation the record describes on image, an image of the
    // session, in the mode given. Empty when the launch fails; the image is
    // then destroyed.
    static LaunchedOperation launch(dfuse::Session& session, OperationContext record,
                                    DfuImage image, UpdateMode mode);

    LaunchedOperation() = default;
    ~LaunchedOperation() { stop(); }
    LaunchedOperation(LaunchedOperation&& other) noexcept;
    LaunchedOperation& operator=(LaunchedOperation&& other) noexcept;
    LaunchedOperation(const LaunchedOperation&) = delete;
    LaunchedOperation& operator=(const LaunchedOperation&) = delete;

    explicit operator bool() const { return launched_; }
    DfuOperationId operationId() const { return operationId_; }

    // The library's report of the operation; none when it gives none.
    std::optional<OperationContext> status() const;
    // How the operation stands beyond its record; none when nothing was
    // launched or the library no longer knows it.
    std::optional<dfuse::OperationOutcome> outcome() const;
    // Why the operation ended short of its end, in the library's words; none
    // while it runs, once it has succeeded, or when nothing was launched.
    std::optional<std::string> failure() const;

    // Stops the operation and destroys its image. Returns the record as the
    // library last reported it, ready to be launched again for another
    // operation; an empty operation returns an empty record.
    OperationContext stop();

private:
    dfuse::Session* session_ = nullptr;  // set once launched
    OperationContext record_{};
    DfuOperationId operationId_ = 0;
    DfuImage image_;
    bool launched_ = false;
};

}  // namespace device
