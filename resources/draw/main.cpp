// draw_resources: draws the main window's pictures, the application icon
// and the window skin, and saves them as bitmap and icon files.
//
//   draw_resources OUT_FOLDER            writes OUT_FOLDER/pictures and OUT_FOLDER/skin,
//                                        each file also at twice the pixels under its @2x name,
//                                        and the word pictures of each further language into
//                                        OUT_FOLDER/pictures/LANGUAGE-FOLDER
//   draw_resources --mockup FOLDER PNG [LANGUAGE]
//                                        composes the skinned window from FOLDER's files, with
//                                        the word pictures of LANGUAGE (the program's own words
//                                        without it), and at twice the pixels into PNG's @2x name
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
#include "picture_words.h"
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
    QList<PictureWords> languages;
    if (QString error = loadPictureWords(languages); !error.isEmpty()) {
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
    QList<QDir> wordFolders;
    for (const PictureWords& words : languages) {
        QDir folder = pictures;
        if (!words.folder.isEmpty()) {
            if (QString error = makeFolder(pictures.filePath(words.folder), folder);
                !error.isEmpty()) {
                return error;
            }
        }
        wordFolders.append(folder);
    }

    QStringList errors;
    for (int scale : {1, 2}) {
        errors << saveBitmap(pictures, {scaledFileName(QStringLiteral("129_device.bmp"), scale),
                                        drawDevicePicture(fonts, scale)});
        for (qsizetype i = 0; i < languages.size(); ++i) {
            for (const DrawnBitmap& bitmap : drawWordPictures(fonts, languages[i], scale)) {
                errors << saveBitmap(wordFolders[i], bitmap);
            }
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
    } else if ((args.size() == 3 || args.size() == 4) && args[0] == QLatin1String("--mockup")) {
        QStringList errors;
        const QString language = args.size() == 4 ? args[3] : QString();
        for (int scale : {1, 2}) {
            errors << writeMockup(args[1], scaledFileName(args[2], scale), language, scale);
        }
        errors.removeAll(QString());
        error = errors.join(QLatin1Char('\n'));
    } else {
        error = QStringLiteral(
            "usage: draw_resources OUT_FOLDER\n"
            "       draw_resources --mockup RESOURCES_FOLDER OUT.png [LANGUAGE]");
    }
    if (!error.isEmpty()) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    return 0;
}
