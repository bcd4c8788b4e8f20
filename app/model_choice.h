// The choice of the model to update, asked when the update folder holds the
// files of more than one model: a plain list with none chosen in advance, so
// that the user must pick one; Cancel updates nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace app {

inline constexpr const char* modelChoiceQuestion =
    "The folder holds update files for more than one model. Which model is the device?";

// Asks in a box of its own; the model chosen, or none when cancelled.
std::optional<QString> askForModel(const QStringList& models);

}  // namespace app
