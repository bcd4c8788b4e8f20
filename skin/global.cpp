// The skin store's one instance and its loading and release. The file names
// are fixed; a file that cannot be read leaves its entry empty without a word,
// and every window draws an empty entry as nothing.
#include "skin/global.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QWidget>
#include <filesystem>
#include <system_error>

#include "skin/font_height.h"
#include "skin/icon_file.h"
#include "skin/twin_path.h"

// One shared store that starts empty and does no file work until a load function is called.
// Bitmaps and icons are read from the skin folder beside the executable and can be loaded in any
// order. Fonts are built on request, and only once mainWindow is set, because its screen supplies
// the resolution.
CGlobal theSkin;

namespace {

// In the order of SkinBitmapId.
constexpr std::array<const char*, skinBitmapCount> bitmapFiles = {
    "caption_left.bmp",       "caption_center.bmp",       "caption_right.bmp",
    "frame_left.bmp",         "frame_leftbottom.bmp",     "frame_bottom.bmp",
    "frame_rightbottom.bmp",  "frame_right.bmp",          "box_minimize.bmp",
    "box_maximize.bmp",       "box_restore.bmp",          "box_exit.bmp",
    "box_minimize_on.bmp",    "box_maximize_on.bmp",      "box_restore_on.bmp",
    "box_exit_on.bmp",        "box_minimize_over.bmp",    "box_maximize_over.bmp",
    "box_restore_over.bmp",   "box_exit_over.bmp",        "btn_base.bmp",
    "list_header_shadow.bmp", "list_header_division.bmp",
};

// In the order of SkinIconId.
constexpr std::array<const char*, skinIconCount> iconFiles = {
    "skin.ico", "skin_inactive.ico", "ok.ico",      "close.ico", "V.ico",
    "A.ico",    "internet.ico",      "setting.ico",
};

// In the order of SkinIconSize.
constexpr std::array<int, skinIconSizeCount> iconPixels = {16, 24, 32};

QString skinFilePath(const QString& moduleFolder, const char* file) {
    return QDir(moduleFolder).filePath(QStringLiteral("skin/") + QLatin1String(file));
}

qreal applicationPixelRatio() {
    // Before the application object exists the ratio counts as 1, so a load made that early skips
    // the twin files.
    return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
}

// Only real bitmap files count: a file of another format under a .bmp name
// is as unreadable as a damaged one.
SkinBitmap readBitmap(const QString& path) {
    SkinBitmap bitmap;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return bitmap;
    }
    QImageReader reader(&file, "bmp");
    // With detection left on, the reader would go by the content and accept, say, a PNG renamed to
    // .bmp.
    reader.setAutoDetectImageFormat(false);
    bitmap.image = reader.read();
    if (!bitmap.image.isNull()) {
        bitmap.width = bitmap.image.width();
        bitmap.height = bitmap.image.height();
    }
    return bitmap;
}

}  // namespace

CGlobal::~CGlobal() {
    ReleaseBitmaps();
    ReleaseFonts();
    ReleaseIcons();
}

QString CGlobal::GetModuleFolder() {
    std::error_code error;
    // The link in /proc is resolved to the real executable, so starting through a symbolic link
    // still finds the folder beside the program itself. The error_code form reports failure
    // without throwing.
    const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", error);
    if (error) {
        return QString();
    }
    return QString::fromStdString(executable.parent_path().string());
}

void CGlobal::LoadBitmaps() {
    LoadBitmaps(GetModuleFolder());
}

void CGlobal::LoadBitmaps(const QString& moduleFolder) {
    LoadBitmaps(moduleFolder, applicationPixelRatio());
}

void CGlobal::LoadBitmaps(const QString& moduleFolder, qreal pixelRatio) {
    ReleaseBitmaps();
    for (int id = 0; id < skinBitmapCount; ++id) {
        const QString path = skinFilePath(moduleFolder, bitmapFiles[id]);
        bitmaps[id] = readBitmap(path);
        // A twin only refines a base picture: if the base cannot be read, the entry stays empty
        // even when a twin exists.
        if (pixelRatio <= 1 || bitmaps[id].image.isNull()) {
            continue;
        }
        QImage twin = readBitmap(skin::twinPath(path)).image;
        // Only a twin of exactly double size is taken: a 28 x 28 box needs 56 x 56, otherwise the
        // base picture stays. Width and height keep the base's 28, because ComposeFrame lays out
        // the frame pieces with them, while the ratio of 2 makes the 56 pixels cover 28 units.
        if (twin.size() == bitmaps[id].image.size() * 2) {
            twin.setDevicePixelRatio(2);
            bitmaps[id].image = twin;
        }
    }
}

void CGlobal::LoadIcons() {
    LoadIcons(GetModuleFolder());
}

void CGlobal::LoadIcons(const QString& moduleFolder) {
    LoadIcons(moduleFolder, applicationPixelRatio());
}

void CGlobal::LoadIcons(const QString& moduleFolder, qreal pixelRatio) {
    ReleaseIcons();
    for (int id = 0; id < skinIconCount; ++id) {
        const QString path = skinFilePath(moduleFolder, iconFiles[id]);
        for (int size = 0; size < skinIconSizeCount; ++size) {
            icons[id][size] = skin::readIconImage(path, iconPixels[size]);
            if (pixelRatio <= 1 || icons[id][size].isNull()) {
                continue;
            }
            // The 32 pixel entry asks the twin file for 64 pixels. Sizes are decided one by one,
            // so one may come from the twin while another keeps its base picture.
            QImage twin = skin::readIconImage(skin::twinPath(path), iconPixels[size] * 2);
            if (!twin.isNull()) {
                twin.setDevicePixelRatio(2);
                icons[id][size] = twin;
            }
        }
    }
}

// The returned pointer refers to the store's own slot. Making the same slot again changes the font
// behind it, and after ReleaseFonts it must no longer be used.
const QFont* CGlobal::MakeFont(bool bold, SkinFontSlot slot, const QString& face, int points) {
    // The unsigned cast turns a negative slot into a huge index, so the single upper bound check
    // rejects it too.
    const auto index = static_cast<unsigned>(slot);
    if (index >= skinFontCount || mainWindow == nullptr) {
        return nullptr;
    }
    QFont font(face);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Without a screen to measure, the points stand as a cell height in pixels.
    const QScreen* screen = mainWindow->screen();
    // The minus sign asks fontWithHeight for a character height: 10 points at 96 dpi give 13,
    // passed as -13, so the em is 13 pixels.
    const int height = screen != nullptr
                           ? -skin::pointsToPixels(points, qRound(screen->logicalDotsPerInchY()))
                           : points;
    fonts[index].reset();
    fonts[index] = skin::fontWithHeight(font, height);
    return &*fonts[index];
}

// Null means that the slot is out of range or that its font has not been made or was released.
const QFont* CGlobal::Font(SkinFontSlot slot) const {
    const auto index = static_cast<unsigned>(slot);
    if (index >= skinFontCount || !fonts[index]) {
        return nullptr;
    }
    return &*fonts[index];
}

void CGlobal::ReleaseBitmaps() {
    // QImage counts references to its pixels, so copies held elsewhere stay valid after this.
    bitmaps.fill(SkinBitmap{});
}

void CGlobal::ReleaseFonts() {
    for (auto& font : fonts) {
        font.reset();
    }
}

void CGlobal::ReleaseIcons() {
    for (auto& sizes : icons) {
        sizes.fill(QImage());
    }
}
