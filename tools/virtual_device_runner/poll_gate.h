// Makes poll() on the device node behave like poll() on a usbfs file: a
// client waiting for POLLOUT sleeps until a completed request can be reaped.
// The node is a FIFO whose buffer we keep full (not writable) while nothing
// is waiting, and empty (writable) while something is.
#pragma once

#include <string>

namespace tavik::vdev {

class PollGate {
public:
    explicit PollGate(const std::string& fifoPath);
    ~PollGate();
    PollGate(const PollGate&) = delete;
    PollGate& operator=(const PollGate&) = delete;

    bool valid() const { return fd_ >= 0; }
    void setReady(bool ready);

private:
    int fd_ = -1;
    int capacity_ = 0;
    bool ready_ = true;
};

}  // namespace tavik::vdev
