// The pictures, application icon and skin files kept in the repository:
// every file the program loads is there and readable, the pictures have the
// sizes the main window's layout was made for, the frame pieces fit together
// without gaps or seams, the boxes have three distinct looks, and every icon
// file holds the sizes the skin store asks for.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QtEndian>

namespace {

const QString kResources = QStringLiteral(RESOURCES_DIR);

QString skinPath(const QString& name) {
    return kResources + QStringLiteral("/skin/") + name;
}
QString picturePath(const QString& name) {
    return kResources + QStringLiteral("/pictures/") + name;
}

QImage skinBitmap(const char* name) {
    return QImage(skinPath(QString::fromLatin1(name) + QStringLiteral(".bmp")));
}

const char* const kSkinBitmaps[] = {
    "caption_left",      "caption_center",     "caption_right",       "frame_left",
    "frame_leftbottom",  "frame_bottom",       "frame_rightbottom",   "frame_right",
    "box_minimize",      "box_maximize",       "box_restore",         "box_exit",
    "box_minimize_on",   "box_maximize_on",    "box_restore_on",      "box_exit_on",
    "box_minimize_over", "box_maximize_over",  "box_restore_over",    "box_exit_over",
    "btn_base",          "list_header_shadow", "list_header_division"};

const char* const kSkinIcons[] = {
    "skin.ico", "skin_inactive.ico", "ok.ico",     "close.ico", "V.ico",
    "A.ico",    "internet.ico",      "setting.ico"};

struct PictureSize {
    const char* file;
    int width;
    int height;
};

const PictureSize kPictures[] = {{"129_device.bmp", 160, 134}, {"135_row_titles.bmp", 91, 81},
                                 {"136_update.bmp", 88, 27},   {"137_update_disabled.bmp", 88, 27},
                                 {"138_exit.bmp", 88, 27},     {"139_column_titles.bmp", 336, 28},
                                 {"140_model.bmp", 53, 21}};

// A plain, uncompressed 24-bit Windows bitmap: what every loader reads.
void expectTrueColourBmp(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray header = file.read(34);
    ASSERT_EQ(header.size(), 34) << path.toStdString();
    EXPECT_EQ(header.left(2), QByteArray("BM")) << path.toStdString();
    EXPECT_EQ(qFromLittleEndian<quint16>(header.constData() + 28), 24) << path.toStdString();
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 30), 0u) << path.toStdString();
    EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
}

// The images of an icon file, as Qt reads them.
QList<QImage> iconImages(const QString& path) {
    QImageReader reader(path);
    QList<QImage> images;
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        images.append(reader.read().convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

QImage iconAt(const QString& path, int size) {
    for (const QImage& image : iconImages(path)) {
        if (image.width() == size) {
            return image;
        }
    }
    return {};
}

QSet<int> iconSizes(const QString& path) {
    QSet<int> sizes;
    for (const QImage& image : iconImages(path)) {
        EXPECT_EQ(image.width(), image.height()) << path.toStdString();
        sizes.insert(image.width());
    }
    return sizes;
}

QImage row(const QImage& image, int y) {
    return image.copy(0, y, image.width(), 1);
}
QImage column(const QImage& image, int x) {
    return image.copy(x, 0, 1, image.height());
}

// Largest colour saturation (0..255) of the visible pixels.
int maxSaturation(const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0) {
                most = std::max(most, c.hsvSaturation());
            }
        }
    }
    return most;
}

}  // namespace

TEST(CommittedSkin, EveryFileIsPresentAndReadable) {
    for (const char* name : kSkinBitmaps) {
        SCOPED_TRACE(name);
        expectTrueColourBmp(skinPath(QString::fromLatin1(name) + QStringLiteral(".bmp")));
    }
    for (const char* name : kSkinIcons) {
        SCOPED_TRACE(name);
        EXPECT_EQ(iconSizes(skinPath(QString::fromLatin1(name))), QSet<int>({16, 24, 32}));
    }
}

TEST(CommittedPictures, HaveTheSizesOfTheWindowLayout) {
    for (const PictureSize& picture : kPictures) {
        SCOPED_TRACE(picture.file);
        const QString path = picturePath(QString::fromLatin1(picture.file));
        expectTrueColourBmp(path);
        EXPECT_EQ(QImage(path).size(), QSize(picture.width, picture.height));
    }
    EXPECT_EQ(iconSizes(picturePath(QStringLiteral("128_app.ico"))), QSet<int>({16, 24, 32, 48}));
}

TEST(CommittedPictures, UpdateButtonsDifferOnlyInLook) {
    const QImage enabled(picturePath(QStringLiteral("136_update.bmp")));
    const QImage disabled(picturePath(QStringLiteral("137_update_disabled.bmp")));
    EXPECT_NE(enabled, disabled);
    EXPECT_GT(maxSaturation(enabled), 120) << "the enabled button's tick is green";
    EXPECT_LT(maxSaturation(disabled), 60) << "the disabled button is grey";
}

TEST(CommittedSkin, FramePiecesMeetWithoutGaps) {
    const QImage cl = skinBitmap("caption_left"), cc = skinBitmap("caption_center"),
                 cr = skinBitmap("caption_right"), fl = skinBitmap("frame_left"),
                 flb = skinBitmap("frame_leftbottom"), fb = skinBitmap("frame_bottom"),
                 frb = skinBitmap("frame_rightbottom"), fr = skinBitmap("frame_right");
    EXPECT_EQ(cl.height(), cc.height());
    EXPECT_EQ(cr.height(), cc.height());
    EXPECT_EQ(flb.width(), fl.width());
    EXPECT_EQ(frb.width(), fr.width());
    EXPECT_EQ(flb.height(), fb.height());
    EXPECT_EQ(frb.height(), fb.height());
    // The caption icon (24 pixels at y = 5) and the corner cut (7 pixels)
    // fit inside the caption and its corner pieces.
    EXPECT_GE(cc.height(), 5 + 24);
    EXPECT_GE(cl.width(), 7);
    EXPECT_GE(cr.width(), 7);

    // Seams: where two pieces touch, their edge pixels continue each other.
    EXPECT_EQ(row(cl, cl.height() - 1).copy(0, 0, fl.width(), 1), row(fl, 0));
    EXPECT_EQ(row(cr, cr.height() - 1).copy(cr.width() - fr.width(), 0, fr.width(), 1), row(fr, 0));
    EXPECT_EQ(row(flb, 0), row(fl, fl.height() - 1));
    EXPECT_EQ(row(frb, 0), row(fr, fr.height() - 1));
    EXPECT_EQ(column(flb, flb.width() - 1), column(fb, 0));
    EXPECT_EQ(column(frb, 0), column(fb, fb.width() - 1));
    EXPECT_EQ(column(cl, cl.width() - 1), column(cc, 0));
    EXPECT_EQ(column(cr, 0), column(cc, cc.width() - 1));
}

TEST(CommittedSkin, BoxesAreSquareAndSitInTheCaption) {
    const QImage caption = skinBitmap("caption_center");
    const int s = skinBitmap("box_exit").width();
    ASSERT_GT(s, 0);
    EXPECT_LE(s, caption.height());
    for (int i = 8; i < 20; ++i) {
        SCOPED_TRACE(kSkinBitmaps[i]);
        const QImage box = skinBitmap(kSkinBitmaps[i]);
        EXPECT_EQ(box.size(), QSize(s, s));
        // Copied opaque over the caption, a box keeps the caption's top rows
        // and outer columns, so no edge shows round it.
        for (int y = 0; y < 4; ++y) {
            EXPECT_EQ(row(box, y), row(caption, y).scaled(s, 1)) << "row " << y;
        }
        for (int y = 0; y < s; ++y) {
            EXPECT_EQ(box.pixel(0, y), caption.pixel(0, y)) << "left edge, row " << y;
            EXPECT_EQ(box.pixel(s - 1, y), caption.pixel(0, y)) << "right edge, row " << y;
        }
    }
}

TEST(CommittedSkin, BoxStatesLookDifferent) {
    for (const char* box : {"box_minimize", "box_maximize", "box_restore", "box_exit"}) {
        SCOPED_TRACE(box);
        const QImage normal = skinBitmap(box);
        const QImage over = skinBitmap((std::string(box) + "_over").c_str());
        const QImage pressed = skinBitmap((std::string(box) + "_on").c_str());
        EXPECT_NE(normal, over);
        EXPECT_NE(normal, pressed);
        EXPECT_NE(over, pressed);
    }
    // The exit box turns red under the pointer.
    const QColor middle = skinBitmap("box_exit_over").pixelColor(4, 14);
    EXPECT_GT(middle.red(), 180);
    EXPECT_LT(middle.green(), 100);
    EXPECT_LT(middle.blue(), 100);
}

TEST(CommittedSkin, IconsHaveTransparentSurroundings) {
    for (const char* name : kSkinIcons) {
        for (int size : {16, 24, 32}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(size));
            const QImage icon = iconAt(skinPath(QString::fromLatin1(name)), size);
            ASSERT_FALSE(icon.isNull());
            EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
            int opaque = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    opaque += qAlpha(icon.pixel(x, y)) == 255 ? 1 : 0;
                }
            }
            EXPECT_GT(opaque, size * size / 6) << "a solid picture, not a faint one";
        }
    }
}

TEST(CommittedSkin, InactiveCaptionIconIsTheActiveOneGreyed) {
    for (int size : {16, 24, 32}) {
        SCOPED_TRACE(size);
        const QImage active = iconAt(skinPath(QStringLiteral("skin.ico")), size);
        const QImage inactive = iconAt(skinPath(QStringLiteral("skin_inactive.ico")), size);
        ASSERT_FALSE(active.isNull());
        ASSERT_FALSE(inactive.isNull());
        EXPECT_GT(maxSaturation(active), 120);
        EXPECT_LT(maxSaturation(inactive), 16);
        // Same outline: transparent exactly where the active icon is.
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                EXPECT_EQ(qAlpha(inactive.pixel(x, y)), qAlpha(active.pixel(x, y)));
            }
        }
    }
}
