// Dialog units become pixels by the rule for the dialog's font, Arial 9 pt
// as fontconfig resolves it: a horizontal unit is a quarter of the average
// width of the 52 Latin letters, a vertical unit an eighth of the font's
// height. The frame is laid out as the skinned dialog lays it out: caption
// pieces, borders, caption icon at (15, 5), title at (50, 10), three boxes
// ending 10 pixels short of the right edge, and top corners cut along a
// quarter of a 14 x 14 ellipse.
//
// The rules are written out here on purpose rather than taken from the
// program's own layout code: the tests compare the program's window with
// this drawing, which only shows a fault while the two are made apart.
#include "mockup.h"

#include <QFont>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QRegion>
#include <QTextStream>
#include <algorithm>

#include "drawn_files.h"
#include "picture_words.h"

namespace {

struct DialogUnits {
    int averageWidth = 0;  // pixels per 4 horizontal units
    int height = 0;        // pixels per 8 vertical units

    int x(int units) const { return (units * averageWidth + 2) / 4; }
    int y(int units) const { return (units * height + 4) / 8; }
    QRect rect(int left, int top, int width, int height) const {
        return {x(left), y(top), x(width), y(height)};
    }
};

QFont dialogFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);  // 9 pt at 96 dots per inch
    return font;
}

DialogUnits measureDialogUnits() {
    const QFontMetrics metrics(dialogFont());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return {(metrics.horizontalAdvance(letters) + 26) / 52, metrics.height()};
}

struct Skin {
    QImage captionLeft, captionCenter, captionRight;
    QImage frameLeft, frameLeftBottom, frameBottom, frameRightBottom, frameRight;
    QImage boxMinimize, boxMaximize, boxExit, boxExitOver;
    QImage icon, inactiveIcon, emptySlotIcon, foundFileIcon;
};

struct Pictures {
    QImage device, rowTitles, update, updateDisabled, exit, columnTitles, model;
};

// The image of an icon file closest to the wanted size.
QImage iconImage(const QString& path, int size) {
    QImageReader reader(path);
    QImage best;
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        reader.jumpToImage(i);
        const QImage candidate = reader.read();
        if (best.isNull() || std::abs(candidate.width() - size) < std::abs(best.width() - size)) {
            best = candidate;
        }
    }
    return best;
}

// The files drawn at scale, each image marked with its pixel ratio so that
// it is composed at its size in pixels of scale 1; the word pictures from
// wordFolder under pictures/.
QString loadAll(const QString& folder, const QString& wordFolder, int scale, Skin& skin,
                Pictures& pictures) {
    QString missing;
    auto bitmap = [&](const QString& name) {
        const QString path = scaledFileName(name, scale);
        QImage image(folder + QLatin1Char('/') + path);
        if (image.isNull()) {
            missing += QLatin1Char(' ') + path;
        }
        image.setDevicePixelRatio(scale);
        return image;
    };
    auto icon = [&](const QString& name, int size) {
        const QString path = scaledFileName(name, scale);
        QImage image = iconImage(folder + QLatin1Char('/') + path, size * scale);
        if (image.isNull()) {
            missing += QLatin1Char(' ') + path;
        }
        image.setDevicePixelRatio(scale);
        return image;
    };
    skin = {bitmap(QStringLiteral("skin/caption_left.bmp")),
            bitmap(QStringLiteral("skin/caption_center.bmp")),
            bitmap(QStringLiteral("skin/caption_right.bmp")),
            bitmap(QStringLiteral("skin/frame_left.bmp")),
            bitmap(QStringLiteral("skin/frame_leftbottom.bmp")),
            bitmap(QStringLiteral("skin/frame_bottom.bmp")),
            bitmap(QStringLiteral("skin/frame_rightbottom.bmp")),
            bitmap(QStringLiteral("skin/frame_right.bmp")),
            bitmap(QStringLiteral("skin/box_minimize.bmp")),
            bitmap(QStringLiteral("skin/box_maximize.bmp")),
            bitmap(QStringLiteral("skin/box_exit.bmp")),
            bitmap(QStringLiteral("skin/box_exit_over.bmp")),
            icon(QStringLiteral("skin/skin.ico"), 24),
            icon(QStringLiteral("skin/skin_inactive.ico"), 24),
            icon(QStringLiteral("skin/V.ico"), 16),
            icon(QStringLiteral("skin/A.ico"), 16)};
    const QString words =
        QStringLiteral("pictures/") + (wordFolder.isEmpty() ? QString() : wordFolder + u'/');
    pictures = {bitmap(QStringLiteral("pictures/129_device.bmp")),
                bitmap(words + QStringLiteral("135_row_titles.bmp")),
                bitmap(words + QStringLiteral("136_update.bmp")),
                bitmap(words + QStringLiteral("137_update_disabled.bmp")),
                bitmap(words + QStringLiteral("138_exit.bmp")),
                bitmap(words + QStringLiteral("139_column_titles.bmp")),
                bitmap(words + QStringLiteral("140_model.bmp"))};
    return missing.isEmpty() ? QString() : QStringLiteral("missing or unreadable:") + missing;
}

struct WindowState {
    bool active;
    bool exitHovered;
    bool deviceSeen;
};

// An image's size in pixels of scale 1.
QSize sizeOf(const QImage& image) {
    return image.deviceIndependentSize().toSize();
}

void drawFrame(QPainter& p, const Skin& s, QSize size, const WindowState& state) {
    const int w = size.width(), h = size.height();
    const QSize cl = sizeOf(s.captionLeft), cc = sizeOf(s.captionCenter),
                cr = sizeOf(s.captionRight), fl = sizeOf(s.frameLeft),
                flb = sizeOf(s.frameLeftBottom), fb = sizeOf(s.frameBottom),
                frb = sizeOf(s.frameRightBottom), fr = sizeOf(s.frameRight);
    p.drawImage(0, 0, s.captionLeft);
    p.drawImage(QRect(cl.width(), 0, w - cl.width() - cr.width(), cc.height()), s.captionCenter);
    p.drawImage(w - cr.width(), 0, s.captionRight);
    p.drawImage(QRect(0, cl.height(), fl.width(), h - fb.height() - cl.height()), s.frameLeft);
    p.drawImage(0, h - fb.height(), s.frameLeftBottom);
    p.drawImage(QRect(flb.width(), h - fb.height(), w - fl.width() - fr.width(), fb.height()),
                s.frameBottom);
    p.drawImage(QRect(w - fr.width(), cr.height(), fr.width(), h - cr.height() - frb.height()),
                s.frameRight);
    p.drawImage(w - frb.width(), h - frb.height(), s.frameRightBottom);

    p.drawImage(QRect(15, 5, 24, 24), state.active ? s.icon : s.inactiveIcon);
    const int box = sizeOf(s.boxExit).width();
    p.drawImage(w - 10 - box, 0, state.exitHovered ? s.boxExitOver : s.boxExit);
    p.drawImage(w - 10 - 2 * box, 0, s.boxMaximize);
    p.drawImage(w - 10 - 3 * box, 0, s.boxMinimize);

    p.setFont(QFont());
    p.setPen(state.active ? QColor(0, 0, 0) : QColor(0xB2, 0xB2, 0xB2));
    const QFontMetrics metrics(p.font());
    p.drawText(50, 10 + metrics.ascent(), QStringLiteral("Tavik Smart Update"));
}

// A picture button: the bitmap at the control's corner, cut to the control.
void drawPictureButton(QPainter& p, const QRect& control, const QImage& picture) {
    p.save();
    p.setClipRect(control);
    p.drawImage(control.topLeft(), picture);
    p.restore();
}

// The progress list, roughly as it draws itself: a light grey edge, and
// three rows of icon, revision and progress frame below the title strip.
void drawList(QPainter& p, const QRect& list, int rowsTop, const Skin& s,
              const WindowState& state) {
    p.fillRect(list, Qt::white);
    p.setPen(QColor(0xCC, 0xCC, 0xCC));
    p.drawRect(list.adjusted(0, 0, -1, -1));
    const int widths[] = {list.width() * 18 / 100, list.width() * 27 / 100,
                          list.width() * 53 / 100};
    const int rowHeight = (list.bottom() - rowsTop) / 3;
    const int percents[] = {100, 46, 0};
    const QColor bars[] = {QColor(148, 250, 148), QColor(255, 0, 0), QColor(148, 250, 148)};
    const QString revisions[] = {QStringLiteral(" 250612"), QStringLiteral(" 3.1"),
                                 QStringLiteral(" 2.07")};
    p.setFont(dialogFont());
    for (int row = 0; row < 3; ++row) {
        const int top = rowsTop + row * rowHeight;
        const int bottom = top + rowHeight - 1;
        int left = list.left() + 1;
        p.fillRect(QRect(left, bottom, list.width() - 2, 1), QColor(0xF0, 0xF0, 0xF0));
        const QImage& icon = state.deviceSeen ? s.foundFileIcon : s.emptySlotIcon;
        p.drawImage(left + widths[0] / 2 - 8, (top + bottom) / 2 - 8, icon);
        left += widths[0];
        p.setPen(QColor(0, 0, 0));
        if (state.deviceSeen) {
            p.drawText(QRect(left + 4, top + 1, widths[1] - 4, bottom - top),
                       Qt::AlignLeft | Qt::AlignVCenter, revisions[row]);
        }
        left += widths[1];
        const int right = left + widths[2];
        const QRect frame(left + 3, top + 2, right - 2 - (left + 3), bottom - 2 - (top + 2));
        p.fillRect(frame, Qt::white);
        p.setPen(QColor(200, 200, 200));
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        const int percent = state.deviceSeen ? percents[row] : 0;
        const int fill = (right - left - 3) * percent / 100;
        if (percent > 0) {
            const int end = fill < 3 ? left + 6 : left + fill;
            p.fillRect(QRect(left + 4, top + 3, end - (left + 4), bottom - 3 - (top + 3)),
                       bars[row]);
        }
        p.setPen(QColor(120, 120, 120));
        p.drawText(QRect(left - 1, top + 2, right - 2 - (left - 1), bottom - 1 - (top + 2)),
                   Qt::AlignCenter, QStringLiteral("%1%").arg(percent));
    }
}

QImage drawWindow(const Skin& s, const Pictures& pics, const DialogUnits& du,
                  const WindowState& state, int scale) {
    const QSize frameLeft = sizeOf(s.frameLeft);
    const QSize frameRight = sizeOf(s.frameRight);
    const QSize frameBottom = sizeOf(s.frameBottom);
    const QSize caption = sizeOf(s.captionCenter);
    const QPoint client(frameLeft.width(), caption.height());
    const QSize size(du.x(307) + frameLeft.width() + frameRight.width(),
                     du.y(101) + caption.height() + frameBottom.height());
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    drawFrame(p, s, size, state);

    p.translate(client);
    const QRect titleStrip = du.rect(110, 7, 191, 18);
    drawPictureButton(p, du.rect(7, 7, 98, 87), pics.device);
    // Stacked as the window stacks its controls: the row titles over the
    // list's left edge, the column titles over its top.
    drawList(p, du.rect(156, 8, 145, 54),
             titleStrip.top() + int(pics.columnTitles.deviceIndependentSize().height()), s, state);
    drawPictureButton(p, du.rect(110, 21, 47, 41), pics.rowTitles);
    drawPictureButton(p, titleStrip, pics.columnTitles);
    drawPictureButton(p, du.rect(192, 65, 50, 16),
                      state.deviceSeen ? pics.update : pics.updateDisabled);
    drawPictureButton(p, du.rect(246, 65, 50, 16), pics.exit);
    drawPictureButton(p, du.rect(110, 79, 30, 14), pics.model);
    if (state.deviceSeen) {
        p.setFont(dialogFont());
        p.setPen(Qt::black);
        p.drawText(du.rect(143, 80, 69, 9), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("K7"));
    }
    return image;
}

// The window's shape: everything but the top corners outside a quarter of
// the 14 x 14 ellipse.
QRegion windowShape(QSize size) {
    const int w = size.width();
    QRegion shape(0, 0, w, size.height());
    shape -= QRegion(0, 0, 7, 7) - QRegion(0, 0, 14, 14, QRegion::Ellipse);
    shape -= QRegion(w - 7, 0, 7, 7) - QRegion(w - 14, 0, 14, 14, QRegion::Ellipse);
    return shape;
}

}  // namespace

QString writeMockup(const QString& resourcesFolder, const QString& pngPath, const QString& language,
                    int scale) {
    QList<PictureWords> languages;
    if (QString error = loadPictureWords(languages); !error.isEmpty()) {
        return error;
    }
    const auto words = std::find_if(languages.begin(), languages.end(), [&](const auto& words) {
        return language.isEmpty() ? &words == &languages.front() : words.language == language;
    });
    if (words == languages.end()) {
        return QStringLiteral("no pictures are drawn in the language \"%1\"").arg(language);
    }
    Skin skin;
    Pictures pictures;
    if (const QString error = loadAll(resourcesFolder, words->folder, scale, skin, pictures);
        !error.isEmpty()) {
        return error;
    }
    const DialogUnits du = measureDialogUnits();
    QTextStream(stdout) << "dialog base units: " << du.averageWidth << " x " << du.height
                        << " pixels (" << du.averageWidth / 4.0 << " x " << du.height / 8.0
                        << " per dialog unit)\n";

    const QImage active = drawWindow(skin, pictures, du, {true, true, true}, scale);
    const QImage inactive = drawWindow(skin, pictures, du, {false, false, false}, scale);
    constexpr int kMargin = 24;
    const QSize window = sizeOf(active);
    QImage sheet(QSize(window.width() + 2 * kMargin, window.height() * 2 + 3 * kMargin) * scale,
                 QImage::Format_RGB32);
    sheet.setDevicePixelRatio(scale);
    QPainter p(&sheet);
    QLinearGradient desktop(0, 0, 0, sheet.deviceIndependentSize().height());
    desktop.setColorAt(0, QColor(0x3B, 0x4A, 0x5E));
    desktop.setColorAt(1, QColor(0x6D, 0x7F, 0x96));
    p.fillRect(QRect(QPoint(0, 0), sizeOf(sheet)), desktop);
    const QPoint places[] = {{kMargin, kMargin}, {kMargin, window.height() + 2 * kMargin}};
    const QImage* windows[] = {&active, &inactive};
    for (int i = 0; i < 2; ++i) {
        p.setClipRegion(windowShape(window).translated(places[i]));
        p.drawImage(places[i], *windows[i]);
    }
    p.end();
    if (!sheet.save(pngPath, "PNG")) {
        return QStringLiteral("cannot write %1").arg(pngPath);
    }
    return {};
}
