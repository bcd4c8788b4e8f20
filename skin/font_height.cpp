// Maps the signed font heights onto Qt. Qt's pixel size is the em of a
// scalable font, which is exactly the character height; a cell height has
// no direct setting, so the largest em whose cell still fits is searched.
#include "skin/font_height.h"

#include <QFontMetrics>
#include <cstdint>

namespace skin {

int pointsToPixels(int points, int dpi) {
    const std::int64_t product = std::int64_t{points} * dpi;
    const std::int64_t magnitude = ((product < 0 ? -product : product) + 36) / 72;
    return static_cast<int>(product < 0 ? -magnitude : magnitude);
}

QFont fontWithHeight(QFont font, int height) {
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        int em = height;
        font.setPixelSize(em);
        while (em > 1 && QFontMetrics(font).height() > height) {
            font.setPixelSize(--em);
        }
    }
    return font;
}

}  // namespace skin
