// The box that asks before an update is stopped by closing the window.
#include "app/close_question.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace app {

bool askToStopUpdate(QWidget* window) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    QCoreApplication::translate("CloseQuestion", stopUpdateQuestion),
                    QMessageBox::Yes | QMessageBox::No, window);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace app
