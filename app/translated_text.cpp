// Translation of the engine's texts, filled in by the engine's own rule.
#include "app/translated_text.h"

#include <QCoreApplication>
#include <string>
#include <vector>

namespace app {

QString translated(const update::EngineText& text) {
    const update::TextPattern* pattern = text.pattern();
    if (pattern == nullptr) {
        return QString::fromStdString(text.verbatim());
    }
    std::vector<std::string> values;
    for (const update::EngineText& value : text.values()) {
        values.push_back(translated(value).toStdString());
    }
    const QString words = QCoreApplication::translate(pattern->context, pattern->source);
    return QString::fromStdString(update::fillIn(words.toStdString(), values));
}

}  // namespace app
