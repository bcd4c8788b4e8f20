// Reads icon files (.ico), which hold one picture at several sizes.
#pragma once

#include <QImage>
#include <QString>

namespace skin {

// The file's picture that best fits size x size pixels, scaled to exactly
// that size when the file holds no picture of it; a null image when the file
// is missing, not an icon file, or holds no readable picture.
QImage readIconImage(const QString& path, int size);

}  // namespace skin
