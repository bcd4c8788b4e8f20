// The list's image list; see image_list.h.
#include "list/image_list.h"

int ImageList::Add(const QImage& image) {
    if (image.isNull()) {
        return -1;
    }
    QImage sized =
        image.size() == QSize(imageSize, imageSize)
            ? image
            : image.scaled(imageSize, imageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    images.push_back(sized.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return Count() - 1;
}

const QImage* ImageList::Image(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return &images[static_cast<std::size_t>(index)];
}
