// The choice of the model to update, asked when the update folder holds the
// files of more than one model: a plain list with none chosen in advance, so
// that the user must pick one; Cancel updates nothing.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace app {

// In English; the box shows it in the program's language.
inline constexpr const char* modelChoiceQuestion = QT_TRANSLATE_NOOP(
    "ModelChoiceBox",
    "The folder holds update files for more than one model. Which model is the device?");

// A box over window, shown without waiting; once it has finished, chosen()
// tells the model picked, none when cancelled.
class ModelChoiceBox : public QDialog {
public:
    ModelChoiceBox(const QStringList& models, QWidget* window);

    std::optional<QString> chosen() const;

private:
    QListWidget* list_;
};

}  // namespace app
