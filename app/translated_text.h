// The engine's words in the language the application's translators give:
// each pattern is looked up in its context, then its places are filled with
// the values, themselves translated where they are patterns.
#pragma once

#include <QString>

#include "update/engine_text.h"

namespace app {

QString translated(const update::EngineText& text);

}  // namespace app
