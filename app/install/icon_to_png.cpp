// Writes the image of an icon file closest to a size as a PNG, for the
// desktop entry's icon.
//   icon_to_png ICON SIZE PNG
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon_to_png ICON SIZE PNG\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const int wanted = std::atoi(argv[2]);
    QImage best;
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        reader.jumpToImage(i);
        const QImage candidate = reader.read();
        if (best.isNull() ||
            std::abs(candidate.width() - wanted) < std::abs(best.width() - wanted)) {
            best = candidate;
        }
    }
    if (best.isNull() || !best.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "icon_to_png: cannot convert %s\n", argv[1]);
        return 1;
    }
    return 0;
}
