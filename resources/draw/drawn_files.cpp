// Shared helpers of the drawing functions.
#include "drawn_files.h"

QImage makeIconCanvas(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}
