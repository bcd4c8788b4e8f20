// The icon file layout: a 6-byte header, one 16-byte directory entry per
// image, then each image as a headerless device-independent bitmap: a
// 40-byte info header whose height counts the colour rows and the mask rows
// together, 32-bit BGRA rows bottom-up, and a 1-bit transparency mask. All
// numbers are little-endian. Bitmap entries (rather than PNG ones) are read
// by every icon loader, old and new.
#include "ico_writer.h"

#include <QFile>

namespace {

constexpr int kIconDirHeaderBytes = 6;
constexpr int kIconDirEntryBytes = 16;
constexpr int kBitmapInfoHeaderBytes = 40;

void putU8(QByteArray& out, unsigned value) {
    out.append(static_cast<char>(value & 0xFF));
}

void putU16(QByteArray& out, unsigned value) {
    putU8(out, value);
    putU8(out, value >> 8);
}

void putU32(QByteArray& out, quint32 value) {
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

// Bytes of one mask row: one bit per pixel, padded to a multiple of 4 bytes.
int maskRowBytes(int width) {
    return ((width + 31) / 32) * 4;
}

// The image data of one entry: info header, colour rows, mask rows.
QByteArray encodeEntry(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    QByteArray out;
    putU32(out, kBitmapInfoHeaderBytes);
    putU32(out, size);      // width
    putU32(out, size * 2);  // colour rows plus mask rows
    putU16(out, 1);         // planes
    putU16(out, 32);        // bits per pixel
    putU32(out, 0);         // no compression
    putU32(out, size * size * 4 + maskRowBytes(size) * size);
    putU32(out, 0);  // horizontal resolution: unspecified
    putU32(out, 0);  // vertical resolution: unspecified
    putU32(out, 0);  // colours used: none (true colour)
    putU32(out, 0);  // important colours: all

    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            putU8(out, qBlue(row[x]));
            putU8(out, qGreen(row[x]));
            putU8(out, qRed(row[x]));
            putU8(out, qAlpha(row[x]));
        }
    }
    // The mask marks fully transparent pixels; loaders without alpha use it.
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray bits(maskRowBytes(size), '\0');
        for (int x = 0; x < size; ++x) {
            if (qAlpha(row[x]) == 0) {
                bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out.append(bits);
    }
    return out;
}

}  // namespace

QByteArray encodeIco(const QList<QImage>& images) {
    if (images.isEmpty()) {
        return {};
    }
    QList<QByteArray> entries;
    for (const QImage& image : images) {
        if (image.isNull() || image.width() != image.height() || image.width() > 256) {
            return {};
        }
        entries.append(encodeEntry(image));
    }

    QByteArray out;
    putU16(out, 0);  // reserved
    putU16(out, 1);  // resource type: icon
    putU16(out, static_cast<unsigned>(images.size()));
    quint32 offset = kIconDirHeaderBytes + kIconDirEntryBytes * images.size();
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        putU8(out, size == 256 ? 0 : size);  // 0 stands for 256
        putU8(out, size == 256 ? 0 : size);
        putU8(out, 0);    // palette colours: none
        putU8(out, 0);    // reserved
        putU16(out, 1);   // planes
        putU16(out, 32);  // bits per pixel
        putU32(out, static_cast<quint32>(entries[i].size()));
        putU32(out, offset);
        offset += entries[i].size();
    }
    for (const QByteArray& entry : entries) {
        out.append(entry);
    }
    return out;
}

QString writeIcoFile(const QString& path, const QList<QImage>& images) {
    const QByteArray bytes = encodeIco(images);
    if (bytes.isEmpty()) {
        return QStringLiteral("%1: every icon image must be square and at most 256 pixels")
            .arg(path);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    }
    return {};
}
