// Reading the table of the pictures' words.
#include "picture_words.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Turns the compiled-in JSON table into a checked list of word sets, one entry at a time in table
// order. The first failure ends the reading and comes back as text naming the table; an empty
// string means success.
constexpr const char* kTable = ":/picture_words.json";

// A missing or non-array value gives an empty list, which the caller's size checks then reject.
QStringList strings(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        list.append(item.toString());
    }
    return list;
}

}  // namespace

QString loadPictureWords(QList<PictureWords>& words) {
    QFile file(QString::fromLatin1(kTable));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot read %1").arg(QString::fromLatin1(kTable));
    }
    QJsonParseError error;
    const QJsonDocument table = QJsonDocument::fromJson(file.readAll(), &error);
    if (table.isNull()) {
        return QStringLiteral("%1: %2").arg(QString::fromLatin1(kTable), error.errorString());
    }
    // Cleared only after parsing, so an unreadable table leaves the caller's list untouched, while
    // a bad entry leaves those before it.
    words.clear();
    for (const QJsonValue& entry : table.object().value(QStringLiteral("languages")).toArray()) {
        const QJsonObject language = entry.toObject();
        // Filled by position, so the order must match the struct's fields; swapped strings would
        // still compile.
        PictureWords picture{language.value(QStringLiteral("language")).toString(),
                             language.value(QStringLiteral("folder")).toString(),
                             strings(language.value(QStringLiteral("rowTitles"))),
                             language.value(QStringLiteral("update")).toString(),
                             language.value(QStringLiteral("exit")).toString(),
                             strings(language.value(QStringLiteral("columnTitles"))),
                             language.value(QStringLiteral("model")).toString()};
        // The folder goes unchecked because it may rightly be empty.
        if (picture.language.isEmpty() || picture.rowTitles.size() != 3 ||
            picture.columnTitles.size() != 4 || picture.update.isEmpty() ||
            picture.exit.isEmpty() || picture.model.isEmpty()) {
            return QStringLiteral("%1: the entry of \"%2\" lacks words")
                .arg(QString::fromLatin1(kTable), picture.language);
        }
        words.append(picture);
    }
    // Also reached when the root is no object or "languages" is missing.
    if (words.isEmpty()) {
        return QStringLiteral("%1: no language").arg(QString::fromLatin1(kTable));
    }
    return {};
}
