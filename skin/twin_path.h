// Where the twin of a picture, icon or skin file lies: the same drawing at
// twice the pixels, for screens of twice the density, under the name Qt's
// own convention gives it.
#pragma once

#include <QString>

namespace skin {

// "name.ext" as "name@2x.ext".
inline QString twinPath(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

}  // namespace skin
