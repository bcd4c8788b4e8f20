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

CGlobal theSkin;

namespace {

// In the order of SkinBitmapId.
constexpr std::array<const char*, SkinBitmapCount> bitmapFiles = {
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
constexpr std::array<const char*, SkinIconCount> iconFiles = {
    "skin.ico", "skin_inactive.ico", "ok.ico",      "close.ico", "V.ico",
    "A.ico",    "internet.ico",      "setting.ico",
};

// In the order of SkinIconSize.
constexpr std::array<int, SkinIconSizeCount> iconPixels = {16, 24, 32};

QString SkinFilePath(const QString& moduleFolder, const char* file) {
    return QDir(moduleFolder).filePath(QStringLiteral("skin/") + QLatin1String(file));
}

// "name.ext" as "name@2x.ext".
QString TwinPath(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

qreal ApplicationPixelRatio() {
    return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
}

// Only real bitmap files count: a file of another format under a .bmp name
// is as unreadable as a damaged one.
SkinBitmap ReadBitmap(const QString& path) {
    SkinBitmap bitmap;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return bitmap;
    }
    QImageReader reader(&file, "bmp");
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
    LoadBitmaps(moduleFolder, ApplicationPixelRatio());
}

void CGlobal::LoadBitmaps(const QString& moduleFolder, qreal pixelRatio) {
    ReleaseBitmaps();
    for (int id = 0; id < SkinBitmapCount; ++id) {
        const QString path = SkinFilePath(moduleFolder, bitmapFiles[id]);
        bitmaps[id] = ReadBitmap(path);
        if (pixelRatio <= 1 || bitmaps[id].image.isNull()) {
            continue;
        }
        QImage twin = ReadBitmap(TwinPath(path)).image;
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
    LoadIcons(moduleFolder, ApplicationPixelRatio());
}

void CGlobal::LoadIcons(const QString& moduleFolder, qreal pixelRatio) {
    ReleaseIcons();
    for (int id = 0; id < SkinIconCount; ++id) {
        const QString path = SkinFilePath(moduleFolder, iconFiles[id]);
        for (int size = 0; size < SkinIconSizeCount; ++size) {
            icons[id][size] = ReadIconImage(path, iconPixels[size]);
            if (pixelRatio <= 1 || icons[id][size].isNull()) {
                continue;
            }
            QImage twin = ReadIconImage(TwinPath(path), iconPixels[size] * 2);
            if (!twin.isNull()) {
                twin.setDevicePixelRatio(2);
                icons[id][size] = twin;
            }
        }
    }
}

const QFont* CGlobal::MakeFont(bool bold, unsigned slot, const QString& face, int points) {
    if (slot >= SkinFontCount || mainWindow == nullptr) {
        return nullptr;
    }
    QFont font(face);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Without a screen to measure, the points stand as a cell height in pixels.
    const QScreen* screen = mainWindow->screen();
    const int height =
        screen != nullptr ? -PointsToPixels(points, qRound(screen->logicalDotsPerInchY())) : points;
    fonts[slot].reset();
    fonts[slot] = FontWithHeight(font, height);
    return &*fonts[slot];
}

const QFont* CGlobal::Font(unsigned slot) const {
    if (slot >= SkinFontCount || !fonts[slot]) {
        return nullptr;
    }
    return &*fonts[slot];
}

void CGlobal::ReleaseBitmaps() {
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
