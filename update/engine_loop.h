// The thread an update engine lives on, as the engine needs it: tasks posted
// from any thread run there in the order they were posted, and while ticks
// are on, the tick given runs there every poll tick (runTiming::pollTick).
// The window's event loop is one; a thread of its own (ThreadLoop) is
// another, for an engine per device.
#pragma once

#include <functional>

namespace update {

class EngineLoop {
public:
    virtual ~EngineLoop() = default;

    // From any thread; returns at once. Tasks still queued when the loop
    // ends may be dropped.
    virtual void Post(std::function<void()> task) = 0;

    // On the loop's thread: tick runs there every poll tick until StopTicks;
    // starting again replaces the earlier tick.
    virtual void StartTicks(std::function<void()> tick) = 0;
    virtual void StopTicks() = 0;
};

}  // namespace update
