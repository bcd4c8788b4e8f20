// Picks an icon file's picture by size: the smallest difference in width
// plus height wins; on a tie the larger picture, since shrinking loses less
// than enlarging.
#include "skin/icon_file.h"

#include <QFile>
#include <QImageReader>
#include <cstdlib>

namespace skin {
namespace {

int misfit(const QImage& image, int size) {
    return std::abs(image.width() - size) + std::abs(image.height() - size);
}

bool fitsBetter(const QImage& candidate, const QImage& best, int size) {
    if (best.isNull()) {
        return true;
    }
    const int candidateMisfit = misfit(candidate, size);
    const int bestMisfit = misfit(best, size);
    if (candidateMisfit != bestMisfit) {
        return candidateMisfit < bestMisfit;
    }
    return candidate.width() * candidate.height() > best.width() * best.height();
}

}  // namespace

QImage readIconImage(const QString& path, int size) {
    // Opened here, so that a missing file stays silent.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QImage();
    }
    QImageReader reader(&file, "ico");
    reader.setAutoDetectImageFormat(false);
    QImage best;
    const int count = reader.imageCount();
    for (int index = 0; index < count; ++index) {
        if (!reader.jumpToImage(index)) {
            continue;
        }
        const QImage image = reader.read();
        if (!image.isNull() && fitsBetter(image, best, size)) {
            best = image;
        }
    }
    if (best.isNull() || best.size() == QSize(size, size)) {
        return best;
    }
    return best.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace skin
