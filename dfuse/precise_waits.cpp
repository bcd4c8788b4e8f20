// Linux lets each thread set how late its timers may fire; elsewhere the
// system's own choice stays.
#include "dfuse/precise_waits.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace dfuse {

void askForPreciseWaits() {
#if defined(__linux__)
    // 1 ns is the least slack Linux takes; failure only leaves the default.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

}  // namespace dfuse
