// The worker's timed waits: the slack goes to the least for the calling
// thread only, so the rest of the program keeps the system's choice.
#include "dfuse/precise_waits.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <thread>

namespace {

long timerSlackOfThisThread() {
    return prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
}

TEST(PreciseWaits, SetTheCallingThreadsSlackToTheLeastAndNoOtherThreads) {
    const long before = timerSlackOfThisThread();
    ASSERT_GT(before, 1);

    long inWorker = 0;
    long laterThreadOfOurs = 0;
    std::thread worker([&] {
        dfuse::askForPreciseWaits();
        inWorker = timerSlackOfThisThread();
    });
    worker.join();
    std::thread other([&] { laterThreadOfOurs = timerSlackOfThisThread(); });
    other.join();

    EXPECT_EQ(inWorker, 1);
    EXPECT_EQ(timerSlackOfThisThread(), before);
    EXPECT_EQ(laterThreadOfOurs, before);
}

}  // namespace
