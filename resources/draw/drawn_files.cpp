// Shared helpers of the drawing functions.
#include "drawn_files.h"

QImage renderIcon(int size, const IconPainter& draw) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(size / 32.0, size / 32.0);
    draw(p, size);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}
