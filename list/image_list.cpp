// The list's image list; see image_list.h.
#include "list/image_list.h"

int ImageList::Add(const QImage& image) {
    if (image.isNull()) {
        return -1;
    }
    // An image of pixel ratio 2 keeps its pixels: it shows at 16 x 16.
    const qreal ratio = image.devicePixelRatio();
    const QSize pixels = QSize(imageSize, imageSize) * ratio;
    QImage sized = image.size() == pixels
                       ? image
                       : image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    sized.setDevicePixelRatio(ratio);
    images.push_back(sized.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return Count() - 1;
}

const QImage* ImageList::Image(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return &images[static_cast<std::size_t>(index)];
}
