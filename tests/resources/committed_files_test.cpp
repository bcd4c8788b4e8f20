// The pictures, application icon and skin files kept in the repository, at
// both scales (the files themselves, and their @2x names at twice the
// pixels): every file the program loads is there and readable, the pictures
// have the sizes the main window's layout was made for, the frame pieces
// fit together without gaps or seams, the boxes have three distinct looks,
// every icon file holds the sizes the skin store asks for, and each @2x file
// is drawn anew at exactly twice the size rather than enlarged. The word
// pictures are there in every language of the drawing program's table, in
// that language's words.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QtEndian>

#include "picture_words.h"

namespace {

// RESOURCES_DIR has to be a string literal supplied by the build, since QStringLiteral takes
// nothing else.
const QString kResources = QStringLiteral(RESOURCES_DIR);

constexpr int kScales[] = {1, 2};

// "name.ext", or "name@2x.ext" at scale 2.
QString scaled(const QString& name, int scale) {
    if (scale == 1) {
        return name;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return name.left(dot) + QStringLiteral("@%1x").arg(scale) + name.mid(dot);
}

QString skinPath(const QString& name, int scale = 1) {
    return kResources + QStringLiteral("/skin/") + scaled(name, scale);
}
QString picturePath(const QString& name, int scale = 1) {
    return kResources + QStringLiteral("/pictures/") + scaled(name, scale);
}

// Takes the name without its extension. A file that cannot be read gives a null image of size 0 by
// 0, not a failure.
QImage skinBitmap(const char* name, int scale = 1) {
    return QImage(skinPath(QString::fromLatin1(name) + QStringLiteral(".bmp"), scale));
}

// Multiplies each size by the scale: 16, 24 and 32 become 32, 48 and 64 at scale 2.
QSet<int> times(const QSet<int>& sizes, int scale) {
    QSet<int> result;
    for (int size : sizes) {
        result.insert(size * scale);
    }
    return result;
}

// The order matters: BoxesAreSquareAndSitInTheCaption picks the twelve box pictures by index, 8 to
// 19. A name added or moved before them shifts that range.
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

// Sizes are those at scale 1; the tests multiply them by the scale.
struct PictureSize {
    const char* file;
    int width;
    int height;
};

const PictureSize kDevicePicture{"129_device.bmp", 160, 134};
const PictureSize kWordPictures[] = {
    {"135_row_titles.bmp", 91, 81},      {"136_update.bmp", 88, 27},
    {"137_update_disabled.bmp", 88, 27}, {"138_exit.bmp", 88, 27},
    {"139_column_titles.bmp", 336, 28},  {"140_model.bmp", 53, 21}};

// Where each language's word pictures are, under pictures/: "" for the
// program's own words, "en/" and so on.
QStringList wordFolders() {
    QList<PictureWords> languages;
    const QString error = loadPictureWords(languages);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    QStringList folders;
    for (const PictureWords& words : languages) {
        folders << (words.folder.isEmpty() ? QString() : words.folder + QLatin1Char('/'));
    }
    return folders;
}

// A picture file under pictures/ and its size at scale 1.
struct PictureFile {
    QString name;
    QSize size;
};

// Every picture, each language's word pictures under its folder.
QList<PictureFile> everyPicture() {
    QList<PictureFile> pictures{{QString::fromLatin1(kDevicePicture.file),
                                 QSize(kDevicePicture.width, kDevicePicture.height)}};
    for (const QString& folder : wordFolders()) {
        for (const PictureSize& picture : kWordPictures) {
            pictures << PictureFile{folder + QString::fromLatin1(picture.file),
                                    QSize(picture.width, picture.height)};
        }
    }
    return pictures;
}

// A plain, uncompressed 24-bit Windows bitmap: what every loader reads.
void expectTrueColourBmp(const QString& path) {
    QFile file(path);
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next check.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    // 34 bytes reach just past the last field read below, the four bytes at offset 30.
    const QByteArray header = file.read(34);
    ASSERT_EQ(header.size(), 34) << path.toStdString();
    EXPECT_EQ(header.left(2), QByteArray("BM")) << path.toStdString();
    // Bits per pixel, a 16-bit field stored low byte first whatever the machine running the test.
    EXPECT_EQ(qFromLittleEndian<quint16>(header.constData() + 28), 24) << path.toStdString();
    // The compression field; 0 means plain uncompressed rows.
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 30), 0u) << path.toStdString();
    // A correct header can stand before damaged or missing pixels, so the whole file is decoded as
    // well.
    EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
}

// The images of an icon file, as Qt reads them.
QList<QImage> iconImages(const QString& path) {
    QImageReader reader(path);
    QList<QImage> images;
    // A file that cannot be read gives no images here, and the callers then see an empty list.
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        // One common format lets the tests read alpha and compare images with no regard to how
        // each was stored. An image that fails to decode stays in the list as a null image of
        // width 0, so iconSizes reports a 0 and the comparison of sizes fails.
        images.append(reader.read().convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

// Gives the first image of that width, or a null image when the file has none, which callers that
// read pixels have to rule out first.
QImage iconAt(const QString& path, int size) {
    for (const QImage& image : iconImages(path)) {
        if (image.width() == size) {
            return image;
        }
    }
    return {};
}

// Being a set, it shows which sizes exist but not how often: two images of 16 pixels count once.
QSet<int> iconSizes(const QString& path) {
    QSet<int> sizes;
    for (const QImage& image : iconImages(path)) {
        EXPECT_EQ(image.width(), image.height()) << path.toStdString();
        sizes.insert(image.width());
    }
    return sizes;
}

// A strip one pixel high, so that comparing two strips compares their length and all their pixels
// at once.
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
            // A fully transparent pixel can still carry a colour nobody sees, which must not
            // count. As the largest value is kept, one small coloured mark is enough to raise the
            // result.
            if (c.alpha() > 0) {
                most = std::max(most, c.hsvSaturation());
            }
        }
    }
    return most;
}

}  // namespace

TEST(CommittedSkin, EveryFileIsPresentAndReadable) {
    for (int scale : kScales) {
        for (const char* name : kSkinBitmaps) {
            // The helper's failures point at lines inside the helper; the trace adds which file
            // and scale were being checked.
            SCOPED_TRACE(std::string(name) + " at scale " + std::to_string(scale));
            expectTrueColourBmp(
                skinPath(QString::fromLatin1(name) + QStringLiteral(".bmp"), scale));
            // At scale 1 this compares a picture with itself; at scale 2 it asks for double the
            // size. Two unreadable files would both be 0 by 0 and agree, so it is the check above
            // that catches them.
            EXPECT_EQ(skinBitmap(name, scale).size(), skinBitmap(name).size() * scale);
        }
        for (const char* name : kSkinIcons) {
            SCOPED_TRACE(std::string(name) + " at scale " + std::to_string(scale));
            // The sets have to be equal, so an extra size fails just as a missing one does.
            EXPECT_EQ(iconSizes(skinPath(QString::fromLatin1(name), scale)),
                      times({16, 24, 32}, scale));
        }
    }
}

TEST(CommittedPictures, HaveTheSizesOfTheWindowLayout) {
    const QList<PictureFile> pictures = everyPicture();
    EXPECT_GT(pictures.size(), 1 + std::size(kWordPictures)) << "the pictures of one language only";
    for (int scale : kScales) {
        for (const PictureFile& picture : pictures) {
            SCOPED_TRACE(picture.name.toStdString() + " at scale " + std::to_string(scale));
            const QString path = picturePath(picture.name, scale);
            expectTrueColourBmp(path);
            EXPECT_EQ(QImage(path).size(), picture.size * scale);
        }
        EXPECT_EQ(iconSizes(picturePath(QStringLiteral("128_app.ico"), scale)),
                  times({16, 24, 32, 48}, scale));
    }
}

// Enlarging a picture only doubles its pixels; drawing it anew puts detail
// between them. So no @2x picture equals its file enlarged.
TEST(CommittedFiles, TwiceThePixelsAreDrawnNotEnlarged) {
    QList<QString> pairs;
    for (const PictureFile& picture : everyPicture()) {
        pairs << picturePath(picture.name);
    }
    for (const char* name : kSkinBitmaps) {
        const QString path = skinPath(QString::fromLatin1(name) + QStringLiteral(".bmp"));
        // Pieces of even colour bands are the same enlarged or not.
        if (QImage(path).size().width() > 8 && QImage(path).size().height() > 8) {
            pairs << path;
        }
    }
    for (const QString& path : pairs) {
        SCOPED_TRACE(path.toStdString());
        const QImage one(path);
        const QImage two(path.left(path.lastIndexOf(QLatin1Char('.'))) + QStringLiteral("@2x.bmp"));
        ASSERT_EQ(two.size(), one.size() * 2);
        EXPECT_NE(two.convertToFormat(QImage::Format_RGB32),
                  one.scaled(one.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                      .convertToFormat(QImage::Format_RGB32));
    }
    for (const char* name : kSkinIcons) {
        SCOPED_TRACE(name);
        const QImage one = iconAt(skinPath(QString::fromLatin1(name)), 16);
        const QImage two = iconAt(skinPath(QString::fromLatin1(name), 2), 32);
        EXPECT_NE(two, one.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
}

TEST(CommittedPictures, UpdateButtonsDifferOnlyInLook) {
    for (const QString& folder : wordFolders()) {
        for (int scale : kScales) {
            SCOPED_TRACE(folder.toStdString() + " at scale " + std::to_string(scale));
            const QImage enabled(picturePath(folder + QStringLiteral("136_update.bmp"), scale));
            const QImage disabled(
                picturePath(folder + QStringLiteral("137_update_disabled.bmp"), scale));
            EXPECT_NE(enabled, disabled);
            EXPECT_GT(maxSaturation(enabled), 120) << "the enabled button's tick is green";
            EXPECT_LT(maxSaturation(disabled), 60) << "the disabled button is grey";
        }
    }
}

// Each language's pictures show its own words: no word picture is the same
// as another language's.
TEST(CommittedPictures, EachLanguageHasWordsOfItsOwn) {
    const QStringList folders = wordFolders();
    for (const PictureSize& picture : kWordPictures) {
        for (qsizetype i = 0; i < folders.size(); ++i) {
            for (qsizetype j = i + 1; j < folders.size(); ++j) {
                const QString name = QString::fromLatin1(picture.file);
                SCOPED_TRACE((folders[i] + name + " and " + folders[j] + name).toStdString());
                EXPECT_NE(QImage(picturePath(folders[i] + name)),
                          QImage(picturePath(folders[j] + name)));
            }
        }
    }
}

class CommittedSkinAtScale : public testing::TestWithParam<int> {};

// Runs each test of this suite once per scale, with the scale as its parameter.
INSTANTIATE_TEST_SUITE_P(Scales, CommittedSkinAtScale, testing::ValuesIn(kScales));

TEST_P(CommittedSkinAtScale, FramePiecesMeetWithoutGaps) {
    const int scale = GetParam();
    const QImage cl = skinBitmap("caption_left", scale), cc = skinBitmap("caption_center", scale),
                 cr = skinBitmap("caption_right", scale), fl = skinBitmap("frame_left", scale),
                 flb = skinBitmap("frame_leftbottom", scale),
                 fb = skinBitmap("frame_bottom", scale),
                 frb = skinBitmap("frame_rightbottom", scale),
                 fr = skinBitmap("frame_right", scale);
    // Pieces lying side by side share a height and pieces stacked on each other share a width;
    // otherwise a step or gap would show at the joint.
    EXPECT_EQ(cl.height(), cc.height());
    EXPECT_EQ(cr.height(), cc.height());
    EXPECT_EQ(flb.width(), fl.width());
    EXPECT_EQ(frb.width(), fr.width());
    EXPECT_EQ(flb.height(), fb.height());
    EXPECT_EQ(frb.height(), fb.height());
    // The caption icon (24 pixels at y = 5) and the corner cut (7 pixels)
    // fit inside the caption and its corner pieces.
    EXPECT_GE(cc.height(), (5 + 24) * scale);
    EXPECT_GE(cl.width(), 7 * scale);
    EXPECT_GE(cr.width(), 7 * scale);

    // Seams: where two pieces touch, their edge pixels continue each other.
    EXPECT_EQ(row(cl, cl.height() - 1).copy(0, 0, fl.width(), 1), row(fl, 0));
    // The side piece sits under the outer columns of the right corner, so the corner's row is cut
    // from its right end. With a corner 10 wide and a side 4 wide, columns 6 to 9 are compared. On
    // the left the cut starts at column 0.
    EXPECT_EQ(row(cr, cr.height() - 1).copy(cr.width() - fr.width(), 0, fr.width(), 1), row(fr, 0));
    EXPECT_EQ(row(flb, 0), row(fl, fl.height() - 1));
    EXPECT_EQ(row(frb, 0), row(fr, fr.height() - 1));
    // The bottom edge meets its left corner at its first column and its right corner at its last;
    // the caption pieces below follow the same pattern.
    EXPECT_EQ(column(flb, flb.width() - 1), column(fb, 0));
    EXPECT_EQ(column(frb, 0), column(fb, fb.width() - 1));
    EXPECT_EQ(column(cl, cl.width() - 1), column(cc, 0));
    EXPECT_EQ(column(cr, 0), column(cc, cc.width() - 1));
}

TEST_P(CommittedSkinAtScale, BoxesAreSquareAndSitInTheCaption) {
    const int scale = GetParam();
    const QImage caption = skinBitmap("caption_center", scale);
    // The exit box sets the size that all the other boxes are held to.
    const int s = skinBitmap("box_exit", scale).width();
    // A missing picture would give 0, and the loops over s would then check nothing.
    ASSERT_GT(s, 0);
    EXPECT_LE(s, caption.height());
    // Indices 8 to 19 of kSkinBitmaps: four boxes in three looks each.
    for (int i = 8; i < 20; ++i) {
        SCOPED_TRACE(kSkinBitmaps[i]);
        const QImage box = skinBitmap(kSkinBitmaps[i], scale);
        EXPECT_EQ(box.size(), QSize(s, s));
        // Copied opaque over the caption, a box keeps the caption's top rows
        // and outer columns, so no edge shows round it.
        for (int y = 0; y < 4 * scale; ++y) {
            // The caption row is stretched to the width of the box, so the match has to hold
            // across the whole row.
            EXPECT_EQ(row(box, y), row(caption, y).scaled(s, 1)) << "row " << y;
        }
        for (int y = 0; y < s; ++y) {
            // Both outer columns are compared with the caption's first column, so the box's two
            // edges also have to equal each other.
            EXPECT_EQ(box.pixel(0, y), caption.pixel(0, y)) << "left edge, row " << y;
            EXPECT_EQ(box.pixel(s - 1, y), caption.pixel(0, y)) << "right edge, row " << y;
        }
    }
}

TEST_P(CommittedSkinAtScale, BoxStatesLookDifferent) {
    const int scale = GetParam();
    for (const char* box : {"box_minimize", "box_maximize", "box_restore", "box_exit"}) {
        SCOPED_TRACE(box);
        const QImage normal = skinBitmap(box, scale);
        // The temporary string lives until the end of the statement, long enough for skinBitmap to
        // copy the name.
        const QImage over = skinBitmap((std::string(box) + "_over").c_str(), scale);
        const QImage pressed = skinBitmap((std::string(box) + "_on").c_str(), scale);
        // All three pairs are compared, since two looks that each differ from the normal one could
        // still equal each other.
        EXPECT_NE(normal, over);
        EXPECT_NE(normal, pressed);
        EXPECT_NE(over, pressed);
    }
    // The exit box turns red under the pointer.
    const QColor middle = skinBitmap("box_exit_over", scale).pixelColor(4 * scale, 14 * scale);
    EXPECT_GT(middle.red(), 180);
    EXPECT_LT(middle.green(), 100);
    EXPECT_LT(middle.blue(), 100);
}

TEST_P(CommittedSkinAtScale, IconsHaveTransparentSurroundings) {
    const int scale = GetParam();
    for (const char* name : kSkinIcons) {
        for (int size : times({16, 24, 32}, scale)) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(size));
            const QImage icon = iconAt(skinPath(QString::fromLatin1(name), scale), size);
            // Stops here when the size is missing, before any pixel of a null image is read.
            ASSERT_FALSE(icon.isNull());
            EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
            int opaque = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    opaque += qAlpha(icon.pixel(x, y)) == 255 ? 1 : 0;
                }
            }
            // More than a sixth of the area has to be fully opaque: at 16 pixels 256 / 6 gives 42,
            // so at least 43 pixels.
            EXPECT_GT(opaque, size * size / 6) << "a solid picture, not a faint one";
        }
    }
}

TEST_P(CommittedSkinAtScale, InactiveCaptionIconIsTheActiveOneGreyed) {
    const int scale = GetParam();
    for (int size : times({16, 24, 32}, scale)) {
        SCOPED_TRACE(size);
        const QImage active = iconAt(skinPath(QStringLiteral("skin.ico"), scale), size);
        const QImage inactive = iconAt(skinPath(QStringLiteral("skin_inactive.ico"), scale), size);
        ASSERT_FALSE(active.isNull());
        ASSERT_FALSE(inactive.isNull());
        EXPECT_GT(maxSaturation(active), 120);
        // A limit above 0 allows a slight tint in the grey.
        EXPECT_LT(maxSaturation(inactive), 16);
        // Same outline: transparent exactly where the active icon is.
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Alpha has to match at each pixel, including half-transparent edges, so the icon
                // does not change shape when the window loses focus.
                EXPECT_EQ(qAlpha(inactive.pixel(x, y)), qAlpha(active.pixel(x, y)));
            }
        }
    }
}
