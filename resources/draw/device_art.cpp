// Vector drawings of the device. The illustration is a dashboard radar
// detector seen slightly from above and to the left: a graphite body with
// its top and right side showing, the antenna grille and lens on the left of
// the front, a small display on the right, and a windshield suction mount.
#include "device_art.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "drawn_files.h"
#include "palette.h"

namespace {

void drawShadow(QPainter& p) {
    QRadialGradient shade(QPointF(74, 114), 62);
    shade.setColorAt(0.0, QColor(0, 0, 0, 60));
    shade.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.save();
    p.translate(74, 114);
    p.scale(1.0, 0.12);
    p.translate(-74, -114);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QPointF(74, 114), 62, 62);
    p.restore();
}

// Three arcs over the top left: the radar the device listens for.
void drawRadarWaves(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        QColor colour = palette::kAccentLight;
        colour.setAlpha(230 - i * 60);
        p.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap));
        const double r = 9 + i * 8;
        p.drawArc(QRectF(34 - r, 44 - r, 2 * r, 2 * r), 100 * 16, 70 * 16);
    }
}

void drawMount(QPainter& p) {
    // Arm from the clamp on the body up to the windshield, with a knuckle.
    QPainterPath arm;
    arm.moveTo(92, 46);
    arm.lineTo(100, 30);
    arm.lineTo(113, 20);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x26, 0x2C, 0x34), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arm);
    p.setPen(QPen(QColor(0x5A, 0x65, 0x73), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arm.translated(-1.2, -0.8));
    QRadialGradient knuckle(QPointF(99, 29), 6);
    knuckle.setColorAt(0, QColor(0x8A, 0x95, 0xA3));
    knuckle.setColorAt(1, QColor(0x26, 0x2C, 0x34));
    p.setPen(Qt::NoPen);
    p.setBrush(knuckle);
    p.drawEllipse(QPointF(100, 30), 5.5, 5.5);

    // Suction cup pressed to the sloping windshield: a tilted translucent disc.
    p.save();
    p.translate(118, 15);
    p.rotate(-28);
    QRadialGradient cup(QPointF(-3, -2), 17);
    cup.setColorAt(0, QColor(0xE4, 0xEA, 0xF1, 235));
    cup.setColorAt(1, QColor(0x93, 0xA1, 0xB2, 235));
    p.setPen(QPen(QColor(0x6E, 0x7A, 0x88), 1.0));
    p.setBrush(cup);
    p.drawEllipse(QPointF(0, 0), 16, 6.5);
    p.setBrush(QColor(0x3A, 0x43, 0x4F));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(0, 1.5), 5, 2.6);
    p.restore();

    // Clamp into the top of the body.
    p.setBrush(QColor(0x2A, 0x31, 0x3A));
    p.drawRoundedRect(QRectF(84, 42, 16, 7), 2, 2);
}

void drawBody(QPainter& p) {
    // Top face, receding up and to the right.
    QPainterPath top;
    top.moveTo(16, 56);
    top.lineTo(124, 56);
    top.lineTo(136, 46);
    top.lineTo(30, 46);
    top.quadTo(24, 46, 16, 56);
    QLinearGradient topShade(0, 46, 0, 56);
    topShade.setColorAt(0, QColor(0x6B, 0x76, 0x84));
    topShade.setColorAt(1, QColor(0x4B, 0x55, 0x62));
    p.setPen(Qt::NoPen);
    p.setBrush(topShade);
    p.drawPath(top);

    // Right side face.
    QPainterPath side;
    side.moveTo(124, 56);
    side.lineTo(136, 46);
    side.quadTo(140, 46, 140, 52);
    side.lineTo(140, 92);
    side.quadTo(140, 96, 136, 98);
    side.lineTo(126, 105);
    side.closeSubpath();
    p.setBrush(QColor(0x22, 0x28, 0x30));
    p.drawPath(side);

    // Front face.
    QLinearGradient front(0, 56, 0, 106);
    front.setColorAt(0, palette::kBodyLight);
    front.setColorAt(1, palette::kBodyDark);
    p.setBrush(front);
    p.drawRoundedRect(QRectF(10, 55, 118, 51), 8, 8);
    // A thin light edge where front meets top.
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.0));
    p.drawLine(QPointF(17, 55.5), QPointF(121, 55.5));

    // Buttons on the top face.
    p.setPen(QPen(QColor(0x1E, 0x24, 0x2C), 0.8));
    p.setBrush(QColor(0x8A, 0x95, 0xA3));
    for (int i = 0; i < 3; ++i) {
        p.drawRoundedRect(QRectF(44 + i * 14, 49.5, 10, 4), 2, 2);
    }
}

// The antenna window: a dark glossy panel with horizontal slots and a round
// laser lens in its middle.
void drawGrille(QPainter& p) {
    const QRectF panel(17, 62, 44, 37);
    p.setPen(QPen(QColor(0x0A, 0x0D, 0x11), 1.0));
    p.setBrush(QColor(0x13, 0x18, 0x1F));
    p.drawRoundedRect(panel, 5, 5);
    p.setPen(QPen(QColor(0x3C, 0x47, 0x55), 1.6, Qt::SolidLine, Qt::RoundCap));
    for (double y = 67.5; y < 95; y += 4.2) {
        p.drawLine(QPointF(22, y), QPointF(56, y));
    }
    QRadialGradient lens(QPointF(37, 78), 9);
    lens.setColorAt(0.0, QColor(0x8F, 0xB8, 0xF0));
    lens.setColorAt(0.45, QColor(0x2C, 0x4E, 0x8C));
    lens.setColorAt(1.0, QColor(0x0B, 0x12, 0x22));
    p.setPen(QPen(QColor(0x56, 0x61, 0x70), 1.6));
    p.setBrush(lens);
    p.drawEllipse(QPointF(39, 80.5), 8.5, 8.5);
    // Gloss across the panel.
    QPainterPath gloss;
    gloss.moveTo(19, 64);
    gloss.lineTo(44, 64);
    gloss.lineTo(26, 97);
    gloss.lineTo(19, 97);
    gloss.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawPath(gloss);
}

// The display: speed limit of the camera ahead, a camera sign, and the
// signal bars that fill as it comes closer.
void drawDisplay(QPainter& p, const PictureFonts& fonts) {
    const QRectF screen(67, 62, 53, 37);
    p.setPen(QPen(QColor(0x0A, 0x0D, 0x11), 1.0));
    p.setBrush(palette::kScreen);
    p.drawRoundedRect(screen, 4, 4);

    // Speed-limit roundel.
    p.setPen(QPen(palette::kRed, 2.2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(81, 75), 8.5, 8.5);
    p.setPen(palette::kBodyDark);
    p.setFont(fonts.bold(10));
    p.drawText(QRectF(72, 67, 18, 16), Qt::AlignCenter, QStringLiteral("60"));

    // Camera sign.
    p.setPen(Qt::NoPen);
    p.setBrush(palette::kScreenGlow);
    p.drawRoundedRect(QRectF(96, 68, 14, 9), 1.5, 1.5);
    p.drawRect(QRectF(110, 70, 4, 5));
    p.setBrush(palette::kScreen);
    p.drawEllipse(QPointF(103, 72.5), 2.6, 2.6);

    // Distance in metres.
    p.setPen(palette::kAmber);
    p.setFont(fonts.bold(9));
    p.drawText(QRectF(94, 79, 24, 10), Qt::AlignCenter, QStringLiteral("350"));

    // Signal bars.
    const QColor bars[] = {palette::kGreen, palette::kGreen, palette::kAmber, palette::kAmber,
                           QColor(0x3A, 0x46, 0x57)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        p.setBrush(bars[i]);
        const double h = 2 + i * 1.2;
        p.drawRect(QRectF(73 + i * 5.5, 96 - h, 3.5, h));
    }
    // Glass reflection.
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawRoundedRect(QRectF(68, 63, 51, 12), 3, 3);
}

void drawFrontDetails(QPainter& p, const PictureFonts& fonts) {
    // Power light.
    QRadialGradient led(QPointF(123.5, 61.5), 2.5);
    led.setColorAt(0, QColor(0xB6, 0xFF, 0xB0));
    led.setColorAt(1, palette::kGreen);
    p.setPen(Qt::NoPen);
    p.setBrush(led);
    p.drawEllipse(QPointF(123.5, 61.5), 1.8, 1.8);
    // Maker's mark.
    QFont mark = fonts.bold(7);
    mark.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    p.setFont(mark);
    p.setPen(QColor(0xA9, 0xB3, 0xBF));
    p.drawText(QRectF(17, 99, 44, 7), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TAVIK"));
}

}  // namespace

QImage drawDevicePicture(const PictureFonts& fonts, int scale) {
    QImage image = whiteCanvas(160, 134, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    drawShadow(p);
    drawRadarWaves(p);
    drawMount(p);
    drawBody(p);
    drawGrille(p);
    drawDisplay(p, fonts);
    drawFrontDetails(p, fonts);
    p.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

namespace {

// The icon in a 32-unit square: tile, device, arrow badge.
void drawAppIconUnits(QPainter& p, int size) {
    const double px = 32.0 / size;  // one pixel of the size shown, in units
    QLinearGradient tile(0, 1, 0, 31);
    tile.setColorAt(0, palette::kAccentLight);
    tile.setColorAt(0.55, palette::kAccent);
    tile.setColorAt(1, palette::kAccentDark);
    p.setPen(QPen(palette::kAccentDark, px));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1 + px / 2, 1 + px / 2, 30 - px, 30 - px), 6, 6);

    // Device: light body, dark grille on the left, glowing display on the right.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF4, 0xF7, 0xFB));
    p.drawRoundedRect(QRectF(4, 8, 24, 13), 3, 3);
    p.setBrush(palette::kBodyDark);
    p.drawRoundedRect(QRectF(6, 10, 9, 9), 1.5, 1.5);
    p.setBrush(palette::kScreen);
    p.drawRoundedRect(QRectF(17, 10, 9, 9), 1.5, 1.5);
    if (size >= 24) {
        p.setPen(QPen(QColor(0x4A, 0x57, 0x69), px));
        for (double y = 12; y < 18; y += 2.5) {
            p.drawLine(QPointF(7.5, y), QPointF(13.5, y));
        }
        p.setPen(Qt::NoPen);
    }
    p.setBrush(palette::kScreenGlow);
    p.drawRect(QRectF(19, 12, 5, size >= 24 ? 2 : 3));

    // Download badge; at 16 pixels it grows and sits on whole pixels so the
    // arrow stays an arrow.
    const bool small = size < 24;
    const QPointF c = small ? QPointF(24, 24) : QPointF(23, 23);
    const double r = small ? 8.0 : 7.2;
    p.setPen(QPen(Qt::white, small ? 2 * px : 1.6));
    p.setBrush(palette::kGreen);
    p.drawEllipse(c, r, r);
    const double stem = r * 0.25, head = r * 0.6;
    const double top = c.y() - r * 0.62, shoulder = c.y() + r * 0.05, tip = c.y() + r * 0.68;
    QPainterPath arrow;
    arrow.moveTo(c.x() - stem, top);
    arrow.lineTo(c.x() + stem, top);
    arrow.lineTo(c.x() + stem, shoulder);
    arrow.lineTo(c.x() + head, shoulder);
    arrow.lineTo(c.x(), tip);
    arrow.lineTo(c.x() - head, shoulder);
    arrow.lineTo(c.x() - stem, shoulder);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

// Muted grey of the same picture, for an inactive window's caption.
QImage greyedOut(const QImage& source) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(row[x]);
            const int light = 110 + grey * 115 / 255;
            row[x] = qRgba(light, light, light, qAlpha(row[x]));
        }
    }
    return image;
}

}  // namespace

QImage drawAppIcon(int size, bool greyed, int scale) {
    const QImage image = renderIcon(size, drawAppIconUnits, scale);
    return greyed ? greyedOut(image) : image;
}
