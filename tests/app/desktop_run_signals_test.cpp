// What the desktop hears of a run without a bus: the run's progress as a
// whole from its files' phases, and the words and urgency of the
// notification of its end by result.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/desktop_run_signals.h"
#include "app/run_progress.h"

namespace {

using update::Phase;

struct Step {
    int slot;
    Phase phase;
    uint8_t percent;
    int runPercent;
};

// A run of the database and the firmware, the voice prompts not in it: each
// file half erase, half write.
TEST(RunProgressTest, EachFileOfTheRunCountsAlikeHalfEraseHalfWrite) {
    app::RunProgress progress;
    progress.Start({"ZORVELANT_K7_DB_0412.dfu", "", "ZORVELANT_K7_FW_0207.dfu"});
    EXPECT_EQ(progress.Percent(), 0);
    for (const auto& [slot, phase, percent, runPercent] : {
             Step{0, Phase::Erasing, 40, 10}, Step{0, Phase::Erasing, 100, 25},
             Step{0, Phase::Writing, 0, 25}, Step{0, Phase::Checking, 80, 45},
             Step{0, Phase::Done, 100, 50}, Step{1, Phase::Writing, 100, 50},  // not in the run
             Step{2, Phase::Erasing, 20, 55}, Step{2, Phase::Writing, 100, 100},
             Step{2, Phase::Waiting, 0, 50},  // the rows reset
         }) {
        progress.Show(slot, phase, percent);
        EXPECT_EQ(progress.Percent(), runPercent)
            << "slot " << slot << " phase " << static_cast<int>(phase) << " at " << int{percent};
    }
    progress.Start({"", "", ""});
    EXPECT_EQ(progress.Percent(), 0);
}

struct Notice {
    update::RunResult result;
    const char* cause;
    const char* summary;
    const char* body;
    app::DesktopNotifications::Urgency urgency;
};

// A cause's first paragraph goes into the notification; the rest is in the
// window's box.
TEST(RunEndNoticeTest, TheEndOfARunIsToldByResult) {
    using Urgency = app::DesktopNotifications::Urgency;
    using update::RunResult;
    for (const auto& [result, cause, summary, body, urgency] : {
             Notice{RunResult::Written, "", "The update is finished",
                    "Every update file was written into the device.", Urgency::Normal},
             Notice{RunResult::WrittenUnchecked, "A was written but could not be checked.",
                    "The update is finished", "A was written but could not be checked.",
                    Urgency::Normal},
             Notice{RunResult::Failed, "The update was stopped: it failed.\n\nCause: a stall",
                    "The update failed", "The update was stopped: it failed.", Urgency::Critical},
             Notice{RunResult::NoAccess, "Not allowed to open it.\n\nAccess is given by a rule.",
                    "The update failed", "Not allowed to open it.", Urgency::Critical},
             Notice{RunResult::DeviceLost, "The device was lost during the write of A.",
                    "The update failed", "The device was lost during the write of A.",
                    Urgency::Critical},
             Notice{RunResult::Stopped, "SIGTERM", "The update was stopped", "SIGTERM",
                    Urgency::Critical},
         }) {
        const app::RunEndNotice notice = app::runEndNotice({result, cause}, {});
        EXPECT_EQ(notice.summary.toStdString(), summary) << cause;
        EXPECT_EQ(notice.body.toStdString(), body) << cause;
        EXPECT_EQ(notice.urgency, urgency) << cause;
    }
}

// The box the run ended with words the notification, in the session's
// language; the English cause is for a run that ended without one.
TEST(RunEndNoticeTest, TheRunsLastBoxWordsTheNotification) {
    const app::RunEndNotice notice = app::runEndNotice(
        {update::RunResult::Failed, "The update was stopped: it failed.\n\nCause: a stall"},
        QStringLiteral("Обновление остановлено.\n\nПричина: зависание"));
    EXPECT_EQ(notice.body.toStdString(), "Обновление остановлено.");
}

}  // namespace
