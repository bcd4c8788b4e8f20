// Loads Liberation Sans (metric-compatible with Arial, the window's own
// typeface, and covering Cyrillic) from its installed files.
#include "fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/liberation2/";

// Adds one font file; returns its family name, or empty when it failed.
QString addFontFile(const QString& fileName) {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFolder) + fileName);
    if (id < 0) {
        return {};
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

QFont makeFont(const QString& family, int pixelSize, QFont::Weight weight) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

}  // namespace

QFont PictureFonts::regular(int pixelSize) const {
    return makeFont(regularFamily, pixelSize, QFont::Normal);
}

QFont PictureFonts::bold(int pixelSize) const {
    return makeFont(boldFamily, pixelSize, QFont::Bold);
}

QString loadPictureFonts(PictureFonts& fonts) {
    fonts.regularFamily = addFontFile(QStringLiteral("LiberationSans-Regular.ttf"));
    fonts.boldFamily = addFontFile(QStringLiteral("LiberationSans-Bold.ttf"));
    if (fonts.regularFamily.isEmpty() || fonts.boldFamily.isEmpty()) {
        return QStringLiteral("cannot load Liberation Sans from %1 (install fonts-liberation2)")
            .arg(QString::fromLatin1(kFontFolder));
    }
    return {};
}
