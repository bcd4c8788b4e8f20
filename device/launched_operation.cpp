// Launch, status and stop of one DfuSe operation over its session's calls.
#include "device/launched_operation.h"

#include <utility>

namespace device {

LaunchedOperation LaunchedOperation::launch(dfuse::Session& session, OperationContext record,
                                            DfuImage image, UpdateMode mode) {
    LaunchedOperation operation;
    record.image = image.get();
    DfuOperationId operationId = 0;
    if (session.launchOperation(&record, mode, &operationId) != DfuSuccess) {
        return operation;
    }
    operation.session_ = &session;
    operation.record_ = record;
    operation.operationId_ = operationId;
    operation.image_ = std::move(image);
    operation.launched_ = true;
    return operation;
}

LaunchedOperation::LaunchedOperation(LaunchedOperation&& other) noexcept
    : session_(other.session_),
      record_(other.record_),
      operationId_(other.operationId_),
      image_(std::move(other.image_)),
      launched_(std::exchange(other.launched_, false)) {}

LaunchedOperation& LaunchedOperation::operator=(LaunchedOperation&& other) noexcept {
    if (this != &other) {
        stop();
        session_ = other.session_;
        record_ = other.record_;
        operationId_ = other.operationId_;
        image_ = std::move(other.image_);
        launched_ = std::exchange(other.launched_, false);
    }
    return *this;
}

std::optional<OperationContext> LaunchedOperation::status() const {
    if (!launched_) {
        return std::nullopt;
    }
    OperationContext report{};
    if (session_->getOperationStatus(operationId_, &report) != DfuSuccess) {
        return std::nullopt;
    }
    return report;
}

std::optional<dfuse::OperationOutcome> LaunchedOperation::outcome() const {
    if (!launched_) {
        return std::nullopt;
    }
    return session_->operationOutcome(operationId_);
}

std::optional<std::string> LaunchedOperation::failure() const {
    const std::optional<dfuse::OperationOutcome> outcome = this->outcome();
    if (!outcome || outcome->running || outcome->succeeded || outcome->stopped) {
        return std::nullopt;
    }
    return outcome->error;
}

OperationContext LaunchedOperation::stop() {
    if (!launched_) {
        return {};
    }
    launched_ = false;
    OperationContext stopped = record_;
    session_->stopOperation(operationId_, &stopped);
    image_.reset();
    stopped.image = 0;
    return stopped;
}

}  // namespace device
