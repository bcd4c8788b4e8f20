// The skin store: loading bitmaps and icons from the skin folder (empty,
// missing, unreadable, loaded twice, found beside the executable) and the
// sizing of its fonts.
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "skin/font_height.h"
#include "skin/global.h"
#include "skin_fixtures.h"

namespace {

// Writes skin folders into temporary directories, loads them into a CGlobal and compares the
// bitmaps and icons it hands out with what was written; further tests cover its font slots and two
// sizing helpers. File names are looked up by numeric id, and sizes and colours are computed from
// it, so the two name tables must keep the order of SkinBitmapId and SkinIconId. WriteCompleteSkin
// fills a folder, and ExpectLoadedBitmap and ExpectEmptyBitmap judge an entry afterwards. Tests
// that expect silence call QTest::failOnWarning before loading.
const char* const bitmapNames[skinBitmapCount] = {
    "caption_left.bmp",       "caption_center.bmp",       "caption_right.bmp",
    "frame_left.bmp",         "frame_leftbottom.bmp",     "frame_bottom.bmp",
    "frame_rightbottom.bmp",  "frame_right.bmp",          "box_minimize.bmp",
    "box_maximize.bmp",       "box_restore.bmp",          "box_exit.bmp",
    "box_minimize_on.bmp",    "box_maximize_on.bmp",      "box_restore_on.bmp",
    "box_exit_on.bmp",        "box_minimize_over.bmp",    "box_maximize_over.bmp",
    "box_restore_over.bmp",   "box_exit_over.bmp",        "btn_base.bmp",
    "list_header_shadow.bmp", "list_header_division.bmp",
};

const char* const iconNames[skinIconCount] = {
    "skin.ico", "skin_inactive.ico", "ok.ico",      "close.ico", "V.ico",
    "A.ico",    "internet.ico",      "setting.ico",
};

// Every bitmap gets its own size and colour, so a mix-up of files shows.
QSize BitmapSize(int id) {
    // Width plus height is 43 for every id, and neither repeats: id 0 is 3 x 40, id 22 is 25 x 18.
    return QSize(3 + id, 40 - id);
}
QRgb BitmapColor(int id) {
    // Red rises and green falls by 10 per id; the last id, 22, gives 220 and 35, so both stay
    // within a byte.
    return qRgb(10 * id, 255 - 10 * id, 100);
}
QRgb IconColor(int id, int size) {
    // Green carries the picture size (64, 96 or 128 for 16, 24 and 32) and red the id, so a
    // picture taken from the wrong size or file is noticed.
    return qRgb(20 * id, size * 4, 200);
}

QString SkinPath(const QTemporaryDir& folder, const char* name) {
    return folder.filePath(QStringLiteral("skin/") + QLatin1String(name));
}

void WriteCompleteSkin(const QTemporaryDir& folder) {
    QDir(folder.path()).mkpath(QStringLiteral("skin"));
    for (int id = 0; id < skinBitmapCount; ++id) {
        WriteBitmap(SkinPath(folder, bitmapNames[id]), BitmapSize(id), BitmapColor(id));
    }
    for (int id = 0; id < skinIconCount; ++id) {
        WriteIcon(SkinPath(folder, iconNames[id]),
                  {{16, IconColor(id, 16)}, {24, IconColor(id, 24)}, {32, IconColor(id, 32)}});
    }
}

// A failed check returns from this helper only; the caller's loop goes on to the next id, and the
// test is still reported as failed.
void ExpectEmptyBitmap(const CGlobal& skin, int id) {
    const SkinBitmap& bitmap = skin.Bitmap(static_cast<SkinBitmapId>(id));
    QVERIFY2(bitmap.image.isNull(), bitmapNames[id]);
    QCOMPARE(bitmap.width, 0);
    QCOMPARE(bitmap.height, 0);
}

void ExpectLoadedBitmap(const CGlobal& skin, int id) {
    const SkinBitmap& bitmap = skin.Bitmap(static_cast<SkinBitmapId>(id));
    QVERIFY2(!bitmap.image.isNull(), bitmapNames[id]);
    // The stored width and height are checked apart from the image, because on a dense screen they
    // differ from its pixel size.
    QCOMPARE(QSize(bitmap.width, bitmap.height), BitmapSize(id));
    QCOMPARE(bitmap.image.size(), BitmapSize(id));
    QCOMPARE(bitmap.image.pixel(0, 0), BitmapColor(id));
}

}  // namespace

// Qt Test calls each private slot as a test, except that a slot ending in _data fills the table
// for the test of the same name, which then runs once per row. The class has no fields, so a test
// builds whatever store and folder it needs.
class SkinStoreTest : public QObject {
    Q_OBJECT

private slots:
    void startsEmpty();
    void emptyFolderLeavesEveryEntryEmpty();
    void completeFolderFillsEveryEntry();
    void badFileLeavesOnlyItsEntryEmpty_data();
    void badFileLeavesOnlyItsEntryEmpty();
    void loadingTwiceReplacesTheFirstSet();
    void twiceThePixelsAreTakenOnADenseScreen();
    void iconPicksTheBestFittingPicture_data();
    void iconPicksTheBestFittingPicture();
    void folderIsFoundBesideTheRealExecutable();
    void pointsBecomePixels_data();
    void pointsBecomePixels();
    void makeFontRefuses();
    void makeFontSizesTheCharacterNotTheCell();
    void makeFontReplacesTheSlot();
    void positiveHeightFitsTheCell();
};

void SkinStoreTest::startsEmpty() {
    CGlobal skin;
    for (int id = 0; id < skinBitmapCount; ++id) {
        ExpectEmptyBitmap(skin, id);
    }
    for (unsigned slot = 0; slot < skinFontCount; ++slot) {
        QVERIFY(skin.Font(static_cast<SkinFontSlot>(slot)) == nullptr);
    }
    QCOMPARE(skin.backgroundColor, ColorRef{0});
    QVERIFY(skin.Icon(SkinIconId::skin, SkinIconSize::px24).isNull());
}

void SkinStoreTest::emptyFolderLeavesEveryEntryEmpty() {
    // Set before the loads so that any warning they cause, whatever its text, fails the test:
    // absent files are a normal case.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("skin"));
    CGlobal skin;
    skin.LoadBitmaps(folder.path());
    skin.LoadIcons(folder.path());
    for (int id = 0; id < skinBitmapCount; ++id) {
        ExpectEmptyBitmap(skin, id);
    }
    for (int id = 0; id < skinIconCount; ++id) {
        for (int size = 0; size < skinIconSizeCount; ++size) {
            QVERIFY(
                skin.Icon(static_cast<SkinIconId>(id), static_cast<SkinIconSize>(size)).isNull());
        }
    }
}

void SkinStoreTest::completeFolderFillsEveryEntry() {
    QTemporaryDir folder;
    WriteCompleteSkin(folder);
    CGlobal skin;
    skin.LoadBitmaps(folder.path());
    skin.LoadIcons(folder.path());
    for (int id = 0; id < skinBitmapCount; ++id) {
        ExpectLoadedBitmap(skin, id);
    }
    // In the order of SkinIconSize, whose value is the index here.
    const int pixels[skinIconSizeCount] = {16, 24, 32};
    for (int id = 0; id < skinIconCount; ++id) {
        for (int size = 0; size < skinIconSizeCount; ++size) {
            const QImage& icon =
                skin.Icon(static_cast<SkinIconId>(id), static_cast<SkinIconSize>(size));
            QCOMPARE(icon.size(), QSize(pixels[size], pixels[size]));
            QCOMPARE(icon.pixel(pixels[size] / 2, pixels[size] / 2), IconColor(id, pixels[size]));
        }
    }
}

void SkinStoreTest::badFileLeavesOnlyItsEntryEmpty_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("remove");
    QTest::newRow("missing") << QByteArray() << true;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("text") << QByteArray("not a picture at all") << false;
    // The length is given because the literal holds zero bytes; without it the array would end
    // after three bytes.
    QTest::newRow("truncated header") << QByteArray("BM\x10\x00\x00\x00", 6) << false;
    // Only a marker: the test writes a real PNG picture when it sees this content.
    QTest::newRow("a png under the name") << QByteArray("png") << false;
}

void SkinStoreTest::badFileLeavesOnlyItsEntryEmpty() {
    QFETCH(QByteArray, content);
    QFETCH(bool, remove);
    QTemporaryDir folder;
    WriteCompleteSkin(folder);
    // Both ids lie inside their ranges (11 of 0 to 22, and 4 of 0 to 7), so entries before and
    // after the bad one are checked too.
    const int badBitmap = static_cast<int>(SkinBitmapId::box_exit);
    const int badIcon = static_cast<int>(SkinIconId::v);
    for (const QString& path :
         {SkinPath(folder, bitmapNames[badBitmap]), SkinPath(folder, iconNames[badIcon])}) {
        // The good file goes first: the missing row stops here, and the others put their bad
        // content in its place.
        QFile::remove(path);
        if (remove) {
            continue;
        }
        if (content == "png") {
            // The entry is expected to stay empty although Qt can read this picture: a PNG is not
            // accepted under a bitmap's or an icon's name.
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(path, "PNG"));
            continue;
        }
        // Going out of scope closes the file, so the content is written out before the store loads
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Nothing is said about a bad file, not even by the image readers.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    CGlobal skin;
    skin.LoadBitmaps(folder.path());
    skin.LoadIcons(folder.path());
    for (int id = 0; id < skinBitmapCount; ++id) {
        if (id == badBitmap) {
            ExpectEmptyBitmap(skin, id);
        } else {
            ExpectLoadedBitmap(skin, id);
        }
    }
    for (int id = 0; id < skinIconCount; ++id) {
        for (int size = 0; size < skinIconSizeCount; ++size) {
            const bool empty =
                skin.Icon(static_cast<SkinIconId>(id), static_cast<SkinIconSize>(size)).isNull();
            QCOMPARE(empty, id == badIcon);
        }
    }
}

void SkinStoreTest::loadingTwiceReplacesTheFirstSet() {
    QTemporaryDir first;
    WriteCompleteSkin(first);
    QTemporaryDir second;
    QDir(second.path()).mkpath(QStringLiteral("skin"));
    WriteBitmap(SkinPath(second, "caption_left.bmp"), QSize(9, 9), qRgb(1, 2, 3));
    WriteIcon(SkinPath(second, "skin.ico"), {{24, qRgb(4, 5, 6)}});

    CGlobal skin;
    skin.LoadBitmaps(first.path());
    skin.LoadIcons(first.path());
    // Copies of a QImage share its pixels. These two let the test see from outside whether the
    // store still holds the first set.
    const QImage firstCaption = skin.Bitmap(SkinBitmapId::caption_left).image;
    const QImage firstIcon = skin.Icon(SkinIconId::skin, SkinIconSize::px24);
    // Not detached means another holder exists, here the store; without this check the later ones
    // could pass for a store that never shared its pictures.
    QVERIFY(!firstCaption.isDetached());

    skin.LoadBitmaps(second.path());
    skin.LoadIcons(second.path());
    // The store no longer shares the first set's pictures: they were freed.
    QVERIFY(firstCaption.isDetached());
    QVERIFY(firstIcon.isDetached());
    QCOMPARE(skin.Bitmap(SkinBitmapId::caption_left).width, 9);
    QCOMPARE(skin.Bitmap(SkinBitmapId::caption_left).image.pixel(0, 0), qRgb(1, 2, 3));
    QCOMPARE(skin.Icon(SkinIconId::skin, SkinIconSize::px24).pixel(12, 12), qRgb(4, 5, 6));
    // caption_left is id 0, so this covers the other ids. The second folder lacks their files, and
    // the first set must not show through.
    for (int id = static_cast<int>(SkinBitmapId::caption_center); id < skinBitmapCount; ++id) {
        ExpectEmptyBitmap(skin, id);
    }
    QVERIFY(skin.Icon(SkinIconId::skinInactive, SkinIconSize::px24).isNull());

    skin.ReleaseBitmaps();
    skin.ReleaseIcons();
    ExpectEmptyBitmap(skin, static_cast<int>(SkinBitmapId::caption_left));
    QVERIFY(skin.Icon(SkinIconId::skin, SkinIconSize::px24).isNull());
}

// At a pixel ratio above 1 a file's @2x twin replaces it when it is exactly
// twice the size; a twin of another size, or one without a file of its own,
// is not used; at ratio 1 no twin is read.
void SkinStoreTest::twiceThePixelsAreTakenOnADenseScreen() {
    QTemporaryDir folder;
    WriteCompleteSkin(folder);
    const QSize caption = BitmapSize(int(SkinBitmapId::caption_left));
    WriteBitmap(SkinPath(folder, "caption_left@2x.bmp"), caption * 2, qRgb(1, 2, 3));
    // Made from caption_left's size: 9 x 120, where caption_center, 4 x 39, would need 8 x 78.
    WriteBitmap(SkinPath(folder, "caption_center@2x.bmp"), caption * 3, qRgb(4, 5, 6));
    QFile::remove(SkinPath(folder, "box_exit.bmp"));
    WriteBitmap(SkinPath(folder, "box_exit@2x.bmp"), QSize(40, 40), qRgb(7, 8, 9));
    // At ratio 2 the 16 slot wants 32 pixels and the 24 slot 48, so both find an exact picture in
    // the twin.
    WriteIcon(SkinPath(folder, "V@2x.ico"), {{32, qRgb(9, 9, 9)}, {48, qRgb(8, 8, 8)}});

    for (qreal ratio : {1.0, 2.0}) {
        CGlobal skin;
        skin.LoadBitmaps(folder.path(), ratio);
        skin.LoadIcons(folder.path(), ratio);
        const bool dense = ratio > 1;
        const SkinBitmap& left = skin.Bitmap(SkinBitmapId::caption_left);
        // Width and height stay those of the plain file at both ratios; only the image grows, and
        // its device pixel ratio makes up for it: 6 x 80 pixels at 2.0 cover 3 x 40.
        QCOMPARE(left.width, caption.width());
        QCOMPARE(left.height, caption.height());
        QCOMPARE(left.image.size(), dense ? caption * 2 : caption);
        QCOMPARE(left.image.devicePixelRatio(), dense ? 2.0 : 1.0);
        QCOMPARE(left.image.pixel(0, 0),
                 dense ? qRgb(1, 2, 3) : BitmapColor(int(SkinBitmapId::caption_left)));
        // A twin of the wrong size is left aside.
        QCOMPARE(skin.Bitmap(SkinBitmapId::caption_center).image.pixel(0, 0),
                 BitmapColor(int(SkinBitmapId::caption_center)));
        QCOMPARE(skin.Bitmap(SkinBitmapId::caption_center).image.devicePixelRatio(), 1.0);
        ExpectEmptyBitmap(skin, int(SkinBitmapId::box_exit));

        const QImage& icon16 = skin.Icon(SkinIconId::v, SkinIconSize::px16);
        QCOMPARE(icon16.size(), QSize(16, 16) * ratio);
        QCOMPARE(icon16.pixel(icon16.width() / 2, icon16.height() / 2),
                 dense ? qRgb(9, 9, 9) : IconColor(int(SkinIconId::v), 16));
        // Slot 24 has 48 pixels a side at ratio 2, so the centre moves from 12 to 24.
        QCOMPARE(skin.Icon(SkinIconId::v, SkinIconSize::px24).pixel(12 * ratio, 12 * ratio),
                 dense ? qRgb(8, 8, 8) : IconColor(int(SkinIconId::v), 24));
        // Without a twin, the icon stays as its file has it.
        QCOMPARE(skin.Icon(SkinIconId::a, SkinIconSize::px16).size(), QSize(16, 16));
        QCOMPARE(skin.Icon(SkinIconId::a, SkinIconSize::px16).devicePixelRatio(), 1.0);
    }
}

void SkinStoreTest::iconPicksTheBestFittingPicture_data() {
    QTest::addColumn<QList<int>>("sizesInFile");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("expectedSource");
    // The wanted size is not first in the file, so taking the first picture would fail.
    QTest::newRow("exact 16") << QList<int>{32, 16, 48} << 16 << 16;
    QTest::newRow("exact 24") << QList<int>{16, 24, 32} << 24 << 24;
    // 16 and 32 are both 8 away from 24.
    QTest::newRow("tie goes to the larger") << QList<int>{16, 32} << 24 << 32;
    QTest::newRow("nearest below") << QList<int>{20, 48} << 24 << 20;
    QTest::newRow("only a large one") << QList<int>{64} << 16 << 64;
}

void SkinStoreTest::iconPicksTheBestFittingPicture() {
    QFETCH(QList<int>, sizesInFile);
    QFETCH(int, asked);
    QFETCH(int, expectedSource);
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("skin"));
    QList<IconPicture> pictures;
    for (int size : sizesInFile) {
        // The colour names the source: a picture of 20 is (20, 235, 7), and scaling one plain
        // colour keeps it, so the result tells which picture was used.
        pictures.append({size, qRgb(size, 255 - size, 7)});
    }
    WriteIcon(SkinPath(folder, "ok.ico"), pictures);

    CGlobal skin;
    skin.LoadIcons(folder.path());
    const SkinIconSize slot = asked == 16   ? SkinIconSize::px16
                              : asked == 24 ? SkinIconSize::px24
                                            : SkinIconSize::px32;
    const QImage& icon = skin.Icon(SkinIconId::ok, slot);
    QCOMPARE(icon.size(), QSize(asked, asked));
    // QColor built from a QRgb drops the alpha, so only red, green and blue are compared.
    QCOMPARE(QColor(icon.pixel(asked / 2, asked / 2)),
             QColor(qRgb(expectedSource, 255 - expectedSource, 7)));
}

// The probe is copied next to a skin folder and started through a link in
// another folder, with a third folder as its current one that holds a decoy.
void SkinStoreTest::folderIsFoundBesideTheRealExecutable() {
    QTemporaryDir root;
    const QString real = root.filePath(QStringLiteral("real"));
    const QString links = root.filePath(QStringLiteral("links"));
    const QString current = root.filePath(QStringLiteral("current"));
    for (const QString& folder : {real, links, current}) {
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/skin")));
    }
    // The width tells the folders apart: 7 beside the real executable, 5 in the current folder, 4
    // beside the link.
    WriteBitmap(real + QStringLiteral("/skin/caption_left.bmp"), QSize(7, 3), qRgb(1, 1, 1));
    WriteBitmap(current + QStringLiteral("/skin/caption_left.bmp"), QSize(5, 3), qRgb(1, 1, 1));
    WriteBitmap(links + QStringLiteral("/skin/caption_left.bmp"), QSize(4, 3), qRgb(1, 1, 1));
    const QString executable = real + QStringLiteral("/probe");
    // A copy, not a link, since the file itself must lie in the folder that is to be found.
    QVERIFY(QFile::copy(QStringLiteral(MODULE_FOLDER_PROBE), executable));
    QVERIFY(QFile::setPermissions(executable, QFile::ReadOwner | QFile::ExeOwner));
    const QString link = links + QStringLiteral("/probe");
    QVERIFY(QFile::link(executable, link));

    QProcess probe;
    probe.setWorkingDirectory(current);
    probe.start(link, {});
    QVERIFY(probe.waitForFinished(10000));
    QCOMPARE(probe.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split('\n');
    QVERIFY(lines.size() >= 2);
    // The temporary path may itself run through a link, so the expected folder is made canonical
    // before comparing.
    QCOMPARE(lines[0], QFileInfo(real).canonicalFilePath());
    QCOMPARE(lines[1], QStringLiteral("7"));
}

// Rows follow points * dpi / 72, rounded to the nearest pixel: 8 at 96 gives 10.67 and so 11, 8 at
// 120 gives 13.33 and so 13. 1 at 108 is exactly 1.5, which shows the rounding of halves, away
// from zero on both sides.
void SkinStoreTest::pointsBecomePixels_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("pixels");
    QTest::newRow("8 pt at 96") << 8 << 96 << 11;
    QTest::newRow("9 pt at 96") << 9 << 96 << 12;
    QTest::newRow("11 pt at 96") << 11 << 96 << 15;
    QTest::newRow("8 pt at 120") << 8 << 120 << 13;
    QTest::newRow("11 pt at 120") << 11 << 120 << 18;
    QTest::newRow("half rounds up") << 1 << 108 << 2;
    QTest::newRow("negative half rounds away") << -1 << 108 << -2;
    QTest::newRow("zero") << 0 << 96 << 0;
}

void SkinStoreTest::pointsBecomePixels() {
    QFETCH(int, points);
    QFETCH(int, dpi);
    QFETCH(int, pixels);
    QCOMPARE(skin::pointsToPixels(points, dpi), pixels);
}

void SkinStoreTest::makeFontRefuses() {
    CGlobal skin;
    // No main window is set yet, so MakeFont must return null and leave the slot empty.
    QVERIFY(skin.MakeFont(false, SkinFontSlot::headerFont, QStringLiteral("Arial"), 8) == nullptr);
    QVERIFY(skin.Font(SkinFontSlot::headerFont) == nullptr);

    QWidget window;
    skin.SetMainWindow(&window);
    const QFont* made = skin.MakeFont(false, SkinFontSlot::headerFont, QStringLiteral("Arial"), 8);
    QVERIFY(made != nullptr);
    // Slot numbers out of range are refused: 3, just past the three slots, and 100, far beyond.
    QVERIFY(skin.MakeFont(true, static_cast<SkinFontSlot>(3), QStringLiteral("Arial"), 11) ==
            nullptr);
    QVERIFY(skin.MakeFont(true, static_cast<SkinFontSlot>(100), QStringLiteral("Arial"), 11) ==
            nullptr);
    // The same pointer as before: a refused call must not touch a font made earlier.
    QCOMPARE(skin.Font(SkinFontSlot::headerFont), made);
    QCOMPARE(made->pixelSize(),
             skin::pointsToPixels(8, qRound(window.screen()->logicalDotsPerInchY())));
    QVERIFY(skin.Font(static_cast<SkinFontSlot>(3)) == nullptr);
}

// Start-up's three fonts; at 96 dpi their character heights are 11, 12 and
// 15 pixels while their cells (ascent plus descent) are taller.
void SkinStoreTest::makeFontSizesTheCharacterNotTheCell() {
    QWidget window;
    CGlobal skin;
    skin.SetMainWindow(&window);
    const int dpi = qRound(window.screen()->logicalDotsPerInchY());
    struct Request {
        bool bold;
        SkinFontSlot slot;
        int points;
        int pixelsAt96;
    };
    for (const Request& request : {Request{false, SkinFontSlot::headerFont, 8, 11},
                                   Request{false, SkinFontSlot::listFont, 9, 12},
                                   Request{true, SkinFontSlot::largeBoldFont, 11, 15}}) {
        const QFont* font = skin.MakeFont(request.bold, request.slot, "Arial", request.points);
        QVERIFY(font != nullptr);
        // At 96 dpi the literals are used, so the conversion is checked against fixed numbers; at
        // another resolution the expected value comes from pointsToPixels itself.
        const int expected =
            dpi == 96 ? request.pixelsAt96 : skin::pointsToPixels(request.points, dpi);
        const QFontInfo info(*font);
        QCOMPARE(info.pixelSize(), expected);
        QCOMPARE(info.bold(), request.bold);
        QCOMPARE(info.italic(), false);
        // Had the size been applied to the cell, its height would not exceed the expected value.
        QVERIFY(QFontMetrics(*font).height() > expected);
    }
    // Arial itself, or the metric-compatible face fontconfig puts in its place.
    const QString family = QFontInfo(*skin.Font(SkinFontSlot::listFont)).family();
    QVERIFY2(family == QStringLiteral("Arial") || family == QStringLiteral("Liberation Sans"),
             qPrintable(family));
}

void SkinStoreTest::makeFontReplacesTheSlot() {
    QWidget window;
    CGlobal skin;
    skin.SetMainWindow(&window);
    skin.MakeFont(false, SkinFontSlot::listFont, QStringLiteral("Arial"), 9);
    const QFont* replaced =
        skin.MakeFont(true, SkinFontSlot::listFont, QStringLiteral("Arial"), 20);
    QCOMPARE(skin.Font(SkinFontSlot::listFont), replaced);
    QVERIFY(replaced->bold());
    // At 96 dpi 20 points are 27 pixels, so a point size taken as pixels would fail here.
    QVERIFY(replaced->pixelSize() > 20);
    QVERIFY(skin.Font(SkinFontSlot::headerFont) == nullptr);
    skin.ReleaseFonts();
    QVERIFY(skin.Font(SkinFontSlot::listFont) == nullptr);
}

// fontWithHeight must give the largest pixel size whose cell fits: for a cell of 20 the font's
// height is at most 20, and one pixel size more takes it over 20.
void SkinStoreTest::positiveHeightFitsTheCell() {
    for (int cell : {8, 13, 20, 31}) {
        const QFont font = skin::fontWithHeight(QFont(QStringLiteral("Arial")), cell);
        QVERIFY(QFontMetrics(font).height() <= cell);
        QFont larger = font;
        larger.setPixelSize(font.pixelSize() + 1);
        QVERIFY(QFontMetrics(larger).height() > cell);
    }
}

// Makes the application object that widgets and fonts need, then runs the tests.
QTEST_MAIN(SkinStoreTest)
#include "skin_store_test.moc"
