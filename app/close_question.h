// The question asked when the window is to close while an update runs:
// stopping then leaves the device part way through, in update mode.
#pragma once

#include <QtGlobal>

class QWidget;

namespace app {

// In English; the box shows it in the program's language.
inline constexpr const char* stopUpdateQuestion = QT_TRANSLATE_NOOP(
    "CloseQuestion",
    "The update is still running. Stop it and close the program?\n\n"
    "If you stop it, the device stays in update mode until the update is run again.");

// Asks, in a box over window with Yes and No; true when the user chose Yes.
// No is the default: Enter, Escape and the box's own close answer No.
bool askToStopUpdate(QWidget* window);

}  // namespace app
