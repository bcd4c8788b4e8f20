// The icon writer's files read back, through Qt's own icon reader, as the
// very images that went in, every size and every alpha value intact.
#include "ico_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

namespace {

// Colour and alpha vary with position, so a flipped row, a swapped channel
// or a lost alpha all show. Alpha stays at 128 or above, where the reader's
// premultiplication costs at most two steps per colour channel.
QImage pattern(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int alpha = (x + y) % 3 == 0 ? 0 : 255 - x * 4;
            image.setPixel(x, y, qRgba(x * 8, y * 8, 200 - x - y, alpha));
        }
    }
    return image;
}

QList<QImage> readAll(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QList<QImage> images;
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        images.append(reader.read().convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

}  // namespace

TEST(IcoWriter, EveryImageReadsBackUnchanged) {
    const QList<QImage> sizes = {pattern(16), pattern(24), pattern(32)};
    const QList<QImage> read = readAll(encodeIco(sizes));
    ASSERT_EQ(read.size(), sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        ASSERT_EQ(read[i].size(), sizes[i].size()) << "image " << i;
        for (int y = 0; y < sizes[i].height(); ++y) {
            for (int x = 0; x < sizes[i].width(); ++x) {
                const QRgb want = sizes[i].pixel(x, y);
                const QRgb got = read[i].pixel(x, y);
                ASSERT_EQ(qAlpha(got), qAlpha(want)) << "image " << i << " at " << x << "," << y;
                const int tolerance = qAlpha(want) == 255 ? 0 : 2;
                if (qAlpha(want) != 0) {
                    ASSERT_NEAR(qRed(got), qRed(want), tolerance) << i << ": " << x << "," << y;
                    ASSERT_NEAR(qGreen(got), qGreen(want), tolerance) << i << ": " << x << "," << y;
                    ASSERT_NEAR(qBlue(got), qBlue(want), tolerance) << i << ": " << x << "," << y;
                }
            }
        }
    }
}

TEST(IcoWriter, RefusesImagesAnIconCannotHold) {
    EXPECT_TRUE(encodeIco({}).isEmpty());
    EXPECT_TRUE(encodeIco({QImage(16, 8, QImage::Format_ARGB32)}).isEmpty());
    EXPECT_TRUE(encodeIco({pattern(16), QImage(300, 300, QImage::Format_ARGB32)}).isEmpty());
    EXPECT_TRUE(encodeIco({QImage()}).isEmpty());
}

TEST(IcoWriter, ReportsAFileItCannotWrite) {
    EXPECT_FALSE(
        writeIcoFile(QStringLiteral("/nonexistent-folder/x.ico"), {pattern(16)}).isEmpty());
    EXPECT_FALSE(writeIcoFile(QStringLiteral("/tmp/x.ico"), {QImage()}).isEmpty());
}
