// What the update sequencer needs of the main window. The window implements
// this interface; tests implement it with a recording stand-in.
//
// Threading contract:
// - Every call except RunOnWindowThread is made on the window's thread.
// - RunOnWindowThread may be called from any thread. It queues the task and
//   returns at once; queued tasks run on the window's thread in the order they
//   were queued. Tasks still queued when the window shuts down may be dropped
//   without running. (With Qt: QMetaObject::invokeMethod(this, task,
//   Qt::QueuedConnection).) The sequencer's worker threads use it to start
//   the status poll and to show their message boxes, and hand everything the
//   window's thread owns back to it that way.
// - ShowMessage shows a modal box and returns only once the user has closed
//   it. A worker never waits for a box: it queues a task that shows the box
//   and then finishes the work on the window's thread.
// - Shutting down: stop the timers, then call RequestStop(), StopWithin() or
//   Stop() on the window's thread (also allowed while one of the sequencer's
//   boxes is open), and destroy the sequencer there, never from inside a
//   ShowMessage call. Whatever is still queued may then be dropped or run: a
//   queued task first checks, on the window's thread, whether the sequencer
//   was stopped, and once any of the three has been called it neither shows
//   a box, nor starts a timer, nor touches the sequencer. So nothing
//   deadlocks and nothing calls into a sequencer that is gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/update_state.h"

namespace update {

// The words of a message box.
struct Message {
    std::string text;
    std::string explanation;  // shown under the text; empty for none
    std::string detail;       // behind the box's details button; empty for none
};

class UpdateWindow {
public:
    virtual ~UpdateWindow() = default;

    // Shows percent over a bar of colorBgr in the row's progress cell; an
    // empty caption means the default "<percent>%".
    virtual void ShowProgress(int row, uint8_t percent, uint32_t colorBgr,
                              const std::string& caption) = 0;

    // A modal box: one OK button, the warning icon, the application's name as
    // caption, the message's text, its explanation under it, and its detail
    // (what exactly went wrong, and where) as its detailed text. Returns when
    // the user has closed it.
    virtual void ShowMessage(const Message& message) = 0;

    // A modal choice of one of the models, none chosen in advance: the one
    // chosen, or none when the user cancelled.
    virtual std::optional<std::string> ChooseModel(const std::vector<std::string>& models) = 0;

    // Enables or disables the Update button.
    virtual void EnableUpdate(bool enabled) = 0;

    // Starts or stops one of the window's 100 ms timers; each tick calls
    // UpdateSequencer::OnTimer with the timer's id.
    virtual void StartTimer(TimerId timer) = 0;
    virtual void StopTimer(TimerId timer) = 0;

    // The text of the model label.
    virtual void SetModelLabel(const std::string& model) = 0;

    // The row's revision cell (column 1).
    virtual void SetRowRevision(int row, const std::string& text) = 0;

    // The image shown centred in the row's first cell (column 0).
    virtual void SetRowImage(int row, int image) = 0;

    virtual void RunOnWindowThread(std::function<void()> task) = 0;

    // Lets the user choose the folder to search for update files, starting in
    // startFolder. Returns when the choice is made: the chosen folder, or none
    // when the user cancelled.
    virtual std::optional<std::filesystem::path> ChooseUpdateFolder(
        const std::filesystem::path& startFolder) = 0;
};

}  // namespace update
