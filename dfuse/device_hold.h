// A device held for a whole update run, beside the C interface: its DFU
// interface is claimed once, at the run's first request, and kept until the
// run ends, so that no other program can take the device between one file's
// erase and its write, or between files. While a path is held, the mappings
// made of it and the operations launched on it go through the hold's claim
// instead of opening the device themselves, and what one of them learns of
// the device (that it refuses to read its memory) holds for the rest of the
// run. Failing calls keep their cause as the thread's last failure.
#pragma once

#include <memory>
#include <string_view>

#include "dfuse/claimed_interface.h"
#include "dfuse/dfuse.h"

namespace dfuse {

// Claims the DFU interface the path names until releaseDevice. Fails when
// the claim fails (UsbError::Busy: another program holds the interface) or
// when this process holds the path already.
DfuCode holdDevice(const char* devicePath);

// Whether the device held on the path still answers a status request; not
// once it has gone away, even if it is back by now as a new attachment. Only
// while no operation runs on it.
bool heldDeviceAnswers(const char* devicePath);

// Ends the hold on the path; an operation still running keeps the claim
// until it ends. Fails when the path is not held.
DfuCode releaseDevice(const char* devicePath);

// For the library's own calls: the claim a hold keeps on the path; null when
// no hold keeps one.
std::shared_ptr<ClaimedInterface> heldInterface(std::string_view path);

}  // namespace dfuse
