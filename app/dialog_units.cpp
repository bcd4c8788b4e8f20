// Measures the base units of a dialog font.
#include "app/dialog_units.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

namespace app {

DialogBaseUnits measureDialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Adding 26, half of 52, rounds to the nearest pixel: a total of 338 gives 364 / 52 = 7, while
    // 337 gives 6.
    return {(metrics.horizontalAdvance(letters) + 26) / 52, metrics.height()};
}

QFont dialogFont() {
    constexpr int points = 9;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dotsPerInch = screen ? screen->logicalDotsPerInchY() : 96.0;
    QFont font(QStringLiteral("Arial"));
    // A point is 1/72 inch, so 9 points make 12 pixels at 96 dots per inch and 15 at 120.
    font.setPixelSize(qRound(points * dotsPerInch / 72.0));
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace app
