// Timed waits of the calling thread that end on their deadline rather than
// up to a timer slack later. The operation's worker waits out the device's
// poll timeout a few milliseconds at a time, once per block; the system's
// default slack (50 µs on Linux) would add to every one of them.
#pragma once

namespace dfuse {

void askForPreciseWaits();

}  // namespace dfuse
