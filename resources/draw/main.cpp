// draw_resources: draws the main window's pictures, the application icon
// and the window skin, and saves them as bitmap and icon files.
//
//   draw_resources OUT_FOLDER            writes OUT_FOLDER/pictures and OUT_FOLDER/skin,
//                                        each file also at twice the pixels under its @2x name
//   draw_resources --mockup FOLDER PNG   composes the skinned window from FOLDER's files,
//                                        and at twice the pixels into PNG's @2x name
//
// Runs without a display: start it with QT_QPA_PLATFORM=offscreen.
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

#include "device_art.h"
#include "drawn_files.h"
#include "fonts.h"
#include "ico_writer.h"
#include "mockup.h"
#include "pictures.h"
#include "skin_frame.h"
#include "skin_icons.h"

namespace {

// Saves a bitmap as a 24-bit BMP file; returns an error text, empty on success.
QString saveBitmap(const QDir& folder, const DrawnBitmap& bitmap) {
    const QString path = folder.filePath(bitmap.fileName);
    if (!bitmap.image.convertToFormat(QImage::Format_RGB32).save(path, "BMP")) {
        return QStringLiteral("cannot write %1").arg(path);
    }
    return {};
}

QString saveIcon(const QDir& folder, const DrawnIcon& icon) {
    return writeIcoFile(folder.filePath(icon.fileName), icon.sizes);
}

QString makeFolder(const QString& path, QDir& folder) {
    if (!QDir().mkpath(path)) {
        return QStringLiteral("cannot create %1").arg(path);
    }
    folder = QDir(path);
    return {};
}

QString drawAll(const QString& outFolder) {
    PictureFonts fonts;
    if (QString error = loadPictureFonts(fonts); !error.isEmpty()) {
        return error;
    }
    QDir pictures, skin;
    if (QString error = makeFolder(outFolder + QStringLiteral("/pictures"), pictures);
        !error.isEmpty()) {
        return error;
    }
    if (QString error = makeFolder(outFolder + QStringLiteral("/skin"), skin); !error.isEmpty()) {
        return error;
    }

    QStringList errors;
    for (int scale : {1, 2}) {
        for (const DrawnBitmap& bitmap : drawWindowPictures(fonts, scale)) {
            errors << saveBitmap(pictures, bitmap);
        }
        DrawnIcon appIcon{scaledFileName(QStringLiteral("128_app.ico"), scale), {}};
        for (int size : {16, 24, 32, 48}) {
            appIcon.sizes.append(drawAppIcon(size, false, scale));
        }
        errors << saveIcon(pictures, appIcon);
        for (const DrawnBitmap& bitmap : drawSkinBitmaps(scale)) {
            errors << saveBitmap(skin, bitmap);
        }
        for (const DrawnIcon& icon : drawSkinIcons(scale)) {
            errors << saveIcon(skin, icon);
        }
    }
    errors.removeAll(QString());
    return errors.join(QLatin1Char('\n'));
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString error;
    if (args.size() == 1 && !args[0].startsWith(QLatin1Char('-'))) {
        error = drawAll(args[0]);
    } else if (args.size() == 3 && args[0] == QLatin1String("--mockup")) {
        QStringList errors;
        for (int scale : {1, 2}) {
            errors << writeMockup(args[1], scaledFileName(args[2], scale), scale);
        }
        errors.removeAll(QString());
        error = errors.join(QLatin1Char('\n'));
    } else {
        error = QStringLiteral(
            "usage: draw_resources OUT_FOLDER\n"
            "       draw_resources --mockup RESOURCES_FOLDER OUT.png");
    }
    if (!error.isEmpty()) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    return 0;
}
