// The window's event loop as the update engine's loop: tasks posted from the
// engine's worker threads run on the window's thread in the order posted,
// and the engine's ticks come from a timer of the window's thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <mutex>

#include "update/engine_loop.h"

namespace app {

class WindowEngineLoop final : public QObject, public update::EngineLoop {
    Q_OBJECT

public:
    explicit WindowEngineLoop(QObject* parent = nullptr);

    void Post(std::function<void()> task) override;
    void StartTicks(std::function<void()> tick) override;
    void StopTicks() override;

private:
    void runNextTask();

    // The task itself passes through our own lock rather than inside Qt's
    // event: what the worker captured is then handed over in a way that
    // ThreadSanitizer sees too, so a real race in a task is still reported.
    std::mutex tasksMutex_;
    std::deque<std::function<void()>> tasks_;
    std::function<void()> tick_;
    QTimer ticks_;
};

}  // namespace app
