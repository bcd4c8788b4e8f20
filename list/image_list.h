// The small pictures a list's cells refer to by index: 16 x 16 images in the
// order they were added. The window that builds the list owns it.
#pragma once

#include <QImage>
#include <vector>

class ImageList {
public:
    static constexpr int imageSize = 16;

    // The new image's index, or -1 for an empty image (nothing is added, so
    // the images after it move up one place). Other sizes are scaled to 16 x 16,
    // or to 32 x 32 for an image of pixel ratio 2, which shows at 16 x 16.
    int Add(const QImage& image);

    int Count() const { return static_cast<int>(images.size()); }
    // Null when the index names no image.
    const QImage* Image(int index) const;

private:
    std::vector<QImage> images;
};
