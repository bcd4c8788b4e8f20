// Writes skin fixtures. Icon files are assembled by hand because Qt writes
// only one picture per icon file.
#include "skin_fixtures.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

// Paints plain and two-colour bitmaps, packs icon files byte by byte, and builds a frame skin and
// its dialog look from them. WriteFrameSkin must run on a folder before LookOfFolder reads it;
// FrameSkinLook does both in a temporary folder. The box files are coloured by BoxColor, so a test
// can compare ShownBox, which samples a composed frame, with the colour of the expected box id.
void WriteBitmap(const QString& path, QSize size, QRgb color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    image.save(path, "BMP");
}

void WriteSplitBitmap(const QString& path, QSize size, QRgb first, QRgb second, bool splitAcross) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Integer division gives the second colour the larger part of an odd length: with
            // width 5, columns 0 and 1 are first, 2 to 4 second.
            const bool firstHalf = splitAcross ? x < size.width() / 2 : y < size.height() / 2;
            image.setPixel(x, y, firstHalf ? first : second);
        }
    }
    image.save(path, "BMP");
}

void WriteIcon(const QString& path, const QList<IconPicture>& pictures) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(pictures.size());

    // The mask has one bit per pixel and its rows are padded to 4 bytes: sizes 16 and 24 take 4
    // bytes a row, size 48 takes 8.
    const auto maskRowBytes = [](int size) { return ((size + 31) / 32) * 4; };
    const auto pictureBytes = [&](int size) {
        return 40 + size * size * 4 + maskRowBytes(size) * size;
    };
    // Picture data starts after the 6-byte header and one 16-byte entry per picture: at 54 for
    // three pictures. A 16-pixel picture takes 40 + 1024 + 64 = 1128 bytes, so the next would
    // start at 1182.
    quint32 offset = 6 + 16 * pictures.size();
    for (const IconPicture& picture : pictures) {
        // The entry has one byte for a side, and 0 stands for 256.
        const quint8 side = picture.size >= 256 ? 0 : quint8(picture.size);
        out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32)
            << quint32(pictureBytes(picture.size)) << offset;
        offset += pictureBytes(picture.size);
    }
    for (const IconPicture& picture : pictures) {
        const int size = picture.size;
        // The height is doubled because it counts the colour rows and the mask rows together.
        out << quint32(40) << qint32(size) << qint32(2 * size) << quint16(1) << quint16(32)
            << quint32(0) << quint32(size * size * 4) << qint32(0) << qint32(0) << quint32(0)
            << quint32(0);
        for (int pixel = 0; pixel < size * size; ++pixel) {
            out << quint8(qBlue(picture.color)) << quint8(qGreen(picture.color))
                << quint8(qRed(picture.color)) << quint8(0xFF);
        }
        for (int byte = 0; byte < maskRowBytes(size) * size; ++byte) {
            out << quint8(0);
        }
    }
}

namespace fixture {

QRgb BoxColor(SkinBitmapId id) {
    const int index = static_cast<int>(id) - static_cast<int>(SkinBitmapId::box_minimize);
    return qRgb(0x20 + index * 16, 0xA0 - index * 8, 0x30 + index * 12);
}

void WriteFrameSkin(const QString& moduleFolder) {
    QDir(moduleFolder).mkpath(QStringLiteral("skin"));
    const auto path = [&](const char* name) {
        return QDir(moduleFolder).filePath(QStringLiteral("skin/") + QLatin1String(name));
    };
    WriteBitmap(path("caption_left.bmp"), captionCorner, captionLeft);
    WriteSplitBitmap(path("caption_center.bmp"), captionMiddle, captionCenterA, captionCenterB,
                     true);
    WriteBitmap(path("caption_right.bmp"), captionCorner, captionRight);
    WriteSplitBitmap(path("frame_left.bmp"), border, frameLeftA, frameLeftB, false);
    WriteBitmap(path("frame_leftbottom.bmp"), bottomCorner, frameLeftBottom);
    WriteSplitBitmap(path("frame_bottom.bmp"), bottomEdge, frameBottomA, frameBottomB, true);
    WriteBitmap(path("frame_rightbottom.bmp"), bottomCorner, frameRightBottom);
    WriteSplitBitmap(path("frame_right.bmp"), border, frameRightA, frameRightB, false);
    // Must follow the order of SkinBitmapId from box_minimize on, as the loop below turns the
    // index into an id to pick the colour.
    const char* boxFiles[] = {
        "box_minimize.bmp",      "box_maximize.bmp",     "box_restore.bmp",
        "box_exit.bmp",          "box_minimize_on.bmp",  "box_maximize_on.bmp",
        "box_restore_on.bmp",    "box_exit_on.bmp",      "box_minimize_over.bmp",
        "box_maximize_over.bmp", "box_restore_over.bmp", "box_exit_over.bmp",
    };
    for (int index = 0; index < 12; ++index) {
        WriteBitmap(path(boxFiles[index]), QSize(box, box),
                    BoxColor(static_cast<SkinBitmapId>(
                        static_cast<int>(SkinBitmapId::box_minimize) + index)));
    }
    const QList<IconPicture> active = {{16, activeIcon}, {24, activeIcon}, {32, activeIcon}};
    const QList<IconPicture> inactive = {
        {16, inactiveIcon}, {24, inactiveIcon}, {32, inactiveIcon}};
    WriteIcon(path("skin.ico"), active);
    WriteIcon(path("skin_inactive.ico"), inactive);
}

skin::DialogLook LookOfFolder(const QString& moduleFolder) {
    CGlobal store;
    store.LoadBitmaps(moduleFolder);
    store.LoadIcons(moduleFolder);
    store.backgroundColor = 0xFFFFFF;
    store.captionTextColor = 0x000000;
    store.inactiveCaptionTextColor = 0xB2B2B2;
    return skin::dialogLookOf(store);
}

// The return value is built before the temporary folder is deleted, so the files are there while
// they are loaded.
skin::DialogLook FrameSkinLook() {
    QTemporaryDir folder;
    WriteFrameSkin(folder.path());
    return LookOfFolder(folder.path());
}

QRgb ShownBox(const QImage& frame, int slot, bool maximized) {
    // Slots count leftwards from 10 pixels off the right edge: at width 200, slot 0 is sampled at
    // x 181 and slot 1 at 163.
    const int x = frame.width() - 10 - (slot + 1) * box + box / 2;
    const int y = (maximized ? 4 : 0) + box / 2;
    return frame.pixel(x, y);
}

}  // namespace fixture
