// The box that asks before an update is stopped by closing the window.
#include "app/close_question.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace app {

// Like the sequencer's boxes, a window of its own: as a child of the skinned
// dialog it would lose Enter and Escape to the dialog's filter.
bool askToStopUpdate() {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(),
                    QString::fromUtf8(stopUpdateQuestion), QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace app
