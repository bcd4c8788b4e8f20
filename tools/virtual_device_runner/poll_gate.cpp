// One pipe page is enough: a full page means "nothing to reap".
#include "tools/virtual_device_runner/poll_gate.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace tavik::vdev {

// Signals readiness through how full a FIFO is: the constructor opens and sizes the pipe, and
// setReady() drains or fills it when the state changes.
PollGate::PollGate(const std::string& fifoPath) {
    fd_ = open(fifoPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return;
    }
    capacity_ = fcntl(fd_, F_SETPIPE_SZ, 4096);
    if (capacity_ <= 0) {
        capacity_ = fcntl(fd_, F_GETPIPE_SZ);
    }
    // ready_ starts out true, so this call is not skipped as a repeat and fills the new, empty
    // FIFO.
    setReady(false);
}

PollGate::~PollGate() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void PollGate::setReady(bool ready) {
    if (fd_ < 0 || ready == ready_) {
        return;
    }
    std::vector<char> page(static_cast<std::size_t>(capacity_));
    if (ready) {
        while (read(fd_, page.data(), page.size()) > 0) {
        }
    } else {
        while (write(fd_, page.data(), page.size()) > 0) {
        }
    }
    ready_ = ready;
}

}  // namespace tavik::vdev
