// Word pictures on white. The column strip's divisions fall where the list's
// columns (18, 27 and 53 per cent of its width) fall when the window is laid
// out in Arial 9 pt at 96 dots per inch (about 1.75 pixels per dialog unit):
// the first field covers the row-title column, the other three the list's.
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "drawn_files.h"
#include "palette.h"

namespace {

QImage finished(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

void prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

QImage drawRowTitles(const PictureFonts& fonts, const QStringList& titles, int scale) {
    QImage image = whiteCanvas(91, 81, scale);
    QPainter p(&image);
    prepare(p);
    p.setFont(fonts.bold(12));
    p.setPen(palette::kText);
    // One title per list row; the rows are about 23 pixels high.
    for (int row = 0; row < 3; ++row) {
        p.drawText(QRectF(5, 2.5 + row * 23, 86, 23), Qt::AlignLeft | Qt::AlignVCenter,
                   titles[row]);
    }
    p.end();
    return finished(image);
}

enum class ButtonLook { Enabled, Disabled };

// A rounded button face with a light gradient, on white.
void drawButtonFace(QPainter& p, ButtonLook look) {
    QLinearGradient face(0, 0, 0, 27);
    if (look == ButtonLook::Enabled) {
        face.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        face.setColorAt(1, QColor(0xE3, 0xE9, 0xF1));
        p.setPen(QPen(QColor(0x9C, 0xAE, 0xC4), 1.0));
    } else {
        face.setColorAt(0, QColor(0xFA, 0xFA, 0xFB));
        face.setColorAt(1, QColor(0xEE, 0xF0, 0xF2));
        p.setPen(QPen(QColor(0xCC, 0xD1, 0xD7), 1.0));
    }
    p.setBrush(face);
    p.drawRoundedRect(QRectF(0.5, 0.5, 87, 26), 4, 4);
}

// The sign and the word are centred together on the button.
constexpr int kSignWidth = 14;
constexpr int kSignGap = 6;

// Returns the left edge of the sign; draws the word after it.
double drawButtonWord(QPainter& p, const PictureFonts& fonts, const QString& word,
                      const QColor& colour) {
    p.setFont(fonts.bold(12));
    const double wordWidth = p.fontMetrics().horizontalAdvance(word);
    const double left = std::floor((88 - (kSignWidth + kSignGap + wordWidth)) / 2);
    p.setPen(colour);
    p.drawText(QRectF(left + kSignWidth + kSignGap, 0, wordWidth + 2, 27),
               Qt::AlignLeft | Qt::AlignVCenter, word);
    return left;
}

QImage drawUpdateButton(const PictureFonts& fonts, const QString& word, ButtonLook look,
                        int scale) {
    QImage image = whiteCanvas(88, 27, scale);
    QPainter p(&image);
    prepare(p);
    drawButtonFace(p, look);
    const bool enabled = look == ButtonLook::Enabled;
    const double x = drawButtonWord(p, fonts, word, enabled ? palette::kText : palette::kDisabled);
    p.setPen(QPen(enabled ? palette::kGreen : palette::kDisabled, 3.0, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(x + 1.5, 13.5);
    tick.lineTo(x + 5.5, 17.5);
    tick.lineTo(x + 13, 8.5);
    p.drawPath(tick);
    p.end();
    return finished(image);
}

QImage drawExitButton(const PictureFonts& fonts, const QString& word, int scale) {
    QImage image = whiteCanvas(88, 27, scale);
    QPainter p(&image);
    prepare(p);
    drawButtonFace(p, ButtonLook::Enabled);
    const double x = drawButtonWord(p, fonts, word, palette::kText);
    p.setPen(QPen(palette::kRed, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x + 2.5, 8.5), QPointF(x + 11.5, 17.5));
    p.drawLine(QPointF(x + 11.5, 8.5), QPointF(x + 2.5, 17.5));
    p.end();
    return finished(image);
}

QImage drawColumnTitles(const PictureFonts& fonts, const QStringList& titles, int scale) {
    QImage image = whiteCanvas(336, 28, scale);
    QPainter p(&image);
    prepare(p);
    QLinearGradient band(0, 0, 0, 28);
    band.setColorAt(0, QColor(0xF8, 0xFA, 0xFC));
    band.setColorAt(1, QColor(0xE4, 0xEA, 0xF1));
    p.fillRect(QRect(0, 0, 336, 27), band);
    p.fillRect(QRect(0, 27, 336, 1), palette::kLine);

    // Field edges in pixels: row titles, then the list's three columns.
    const int edges[] = {0, 80, 125, 193, 327};
    p.setFont(fonts.bold(11));
    p.setPen(palette::kText);
    for (int i = 0; i < 4; ++i) {
        p.drawText(QRectF(edges[i], 0, edges[i + 1] - edges[i], 27), Qt::AlignCenter, titles[i]);
    }
    for (int i = 1; i < 4; ++i) {
        p.fillRect(QRect(edges[i], 5, 1, 18), palette::kLine);
        p.fillRect(QRect(edges[i] + 1, 5, 1, 18), Qt::white);
    }
    p.end();
    return finished(image);
}

QImage drawModelCaption(const PictureFonts& fonts, const QString& word, int scale) {
    QImage image = whiteCanvas(53, 21, scale);
    QPainter p(&image);
    prepare(p);
    p.setFont(fonts.bold(11));
    p.setPen(palette::kText);
    // Centred a little above the middle, so its baseline meets the model
    // label's, which starts one dialog unit lower.
    p.drawText(QRectF(1, 0, 52, 18), Qt::AlignLeft | Qt::AlignVCenter, word);
    p.end();
    return finished(image);
}

}  // namespace

QList<DrawnBitmap> drawWordPictures(const PictureFonts& fonts, const PictureWords& words,
                                    int scale) {
    return {
        {scaledFileName("135_row_titles.bmp", scale), drawRowTitles(fonts, words.rowTitles, scale)},
        {scaledFileName("136_update.bmp", scale),
         drawUpdateButton(fonts, words.update, ButtonLook::Enabled, scale)},
        {scaledFileName("137_update_disabled.bmp", scale),
         drawUpdateButton(fonts, words.update, ButtonLook::Disabled, scale)},
        {scaledFileName("138_exit.bmp", scale), drawExitButton(fonts, words.exit, scale)},
        {scaledFileName("139_column_titles.bmp", scale),
         drawColumnTitles(fonts, words.columnTitles, scale)},
        {scaledFileName("140_model.bmp", scale), drawModelCaption(fonts, words.model, scale)},
    };
}
