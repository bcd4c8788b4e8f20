// Shared helpers of the drawing functions.
#include "drawn_files.h"

QImage renderIcon(int size, const IconPainter& draw, int scale) {
    QImage image(size * scale, size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The 32 units span the whole canvas: size 16 at scale 2 gives factor 1 on 32 pixels.
    p.scale(size * scale / 32.0, size * scale / 32.0);
    draw(p, size);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage whiteCanvas(int width, int height, int scale) {
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    // Painters now work in unscaled units: 160 x 134 at scale 2 covers 320 x 268 pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    return image;
}

QString scaledFileName(const QString& fileName, int scale) {
    if (scale == 1) {
        return fileName;
    }
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return fileName.left(dot) + QStringLiteral("@%1x").arg(scale) + fileName.mid(dot);
}
