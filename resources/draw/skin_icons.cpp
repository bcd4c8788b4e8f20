// Icon drawings. Each is drawn in a 32-unit square scaled to the target
// size; strokes are given in device pixels where thin lines must stay crisp
// at 16 pixels.
#include "skin_icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "device_art.h"
#include "palette.h"

namespace {

// An icon file from a function that draws one size at a scale.
DrawnIcon iconFile(const QString& fileName, int scale,
                   const std::function<QImage(int size, int scale)>& draw) {
    DrawnIcon icon{scaledFileName(fileName, scale), {}};
    for (int size : kSkinIconSizes) {
        icon.sizes.append(draw(size, scale));
    }
    return icon;
}

DrawnIcon paintedIconFile(const QString& fileName, int scale, const IconPainter& draw) {
    return iconFile(fileName, scale,
                    [&draw](int size, int scale) { return renderIcon(size, draw, scale); });
}

// A round badge with a white border, as used by ok, close and the found file.
void drawBadge(QPainter& p, QPointF centre, double radius, const QColor& top, const QColor& bottom,
               double border) {
    QLinearGradient fill(0, centre.y() - radius, 0, centre.y() + radius);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(border > 0 ? QPen(Qt::white, border) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawEllipse(centre, radius, radius);
}

void drawTick(QPainter& p, QPointF a, QPointF b, QPointF c, double width) {
    p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    p.drawPath(path);
}

void drawOk(QPainter& p, int) {
    drawBadge(p, {16, 16}, 14, QColor(0x4C, 0xC2, 0x62), palette::kGreenDark, 0);
    drawTick(p, {9, 16.5}, {14, 21.5}, {23.5, 11}, 3.6);
}

void drawClose(QPainter& p, int) {
    drawBadge(p, {16, 16}, 14, QColor(0xEE, 0x5A, 0x4F), palette::kRedDark, 0);
    p.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
    p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
}

// A page with a folded corner. Its outline is one device pixel wide and sits
// on pixel centres, so it stays sharp at every size.
void drawPage(QPainter& p, int size, const QColor& paper, const QColor& edge) {
    const double px = 32.0 / size;
    const double left = 5 + px / 2, right = 26 - px / 2, top = 2 + px / 2, bottom = 30 - px / 2;
    const double fold = 8;
    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(right - fold, top);
    page.lineTo(right, top + fold);
    page.lineTo(right, bottom);
    page.lineTo(left, bottom);
    page.closeSubpath();
    p.setPen(QPen(edge, px, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(paper);
    p.drawPath(page);
    QPainterPath corner;
    corner.moveTo(right - fold, top);
    corner.lineTo(right - fold, top + fold);
    corner.lineTo(right, top + fold);
    p.setBrush(paper.darker(112));
    p.drawPath(corner);
}

// V.ico: a slot still without its file, an empty grey page.
void drawEmptySlot(QPainter& p, int size) {
    drawPage(p, size, QColor(0xF3, 0xF4, 0xF6), QColor(0xA3, 0xAA, 0xB3));
}

// A.ico: the slot's file was found, a written page with a green tick.
void drawFoundFile(QPainter& p, int size) {
    const double px = 32.0 / size;
    drawPage(p, size, Qt::white, QColor(0x5A, 0x7A, 0xA0));
    p.setPen(QPen(QColor(0x9D, 0xB4, 0xD0), size >= 24 ? 2 * px : px));
    for (double y = 11; y < 20; y += 4) {
        p.drawLine(QPointF(9, y), QPointF(size >= 24 ? 20 : 16, y));
    }
    drawBadge(p, {22, 22}, 8.5, QColor(0x4C, 0xC2, 0x62), palette::kGreenDark,
              size >= 24 ? 1.6 : 2 * px);
    drawTick(p, {18.2, 22.3}, {21.2, 25.3}, {26, 19.2}, size >= 24 ? 2.6 : 3.2);
}

void drawInternet(QPainter& p, int size) {
    const double px = 32.0 / size;
    QLinearGradient sea(0, 2, 0, 30);
    sea.setColorAt(0, palette::kAccentLight);
    sea.setColorAt(1, palette::kAccentDark);
    p.setPen(QPen(palette::kAccentDark, px));
    p.setBrush(sea);
    p.drawEllipse(QPointF(16, 16), 14 - px / 2, 14 - px / 2);
    const double line = size >= 24 ? 1.5 * px : px;
    p.setPen(QPen(QColor(255, 255, 255, 220), line));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 6, 13.5);
    p.drawLine(QPointF(16, 2.5), QPointF(16, 29.5));
    p.drawLine(QPointF(2.5, 16), QPointF(29.5, 16));
    if (size >= 24) {
        p.drawLine(QPointF(5, 9.5), QPointF(27, 9.5));
        p.drawLine(QPointF(5, 22.5), QPointF(27, 22.5));
    }
}

void drawSetting(QPainter& p, int size) {
    const double px = 32.0 / size;
    constexpr int kTeeth = 8;
    QPainterPath gear;
    for (int i = 0; i < kTeeth * 4; ++i) {
        // Each tooth: outer flat, then down to the root and along it.
        const double angle = (i - 0.5) * M_PI / (kTeeth * 2);
        const double radius = (i % 4 == 0 || i % 4 == 1) ? 14.5 : 10.5;
        const QPointF point(16 + radius * qCos(angle), 16 + radius * qSin(angle));
        if (i == 0) {
            gear.moveTo(point);
        } else {
            gear.lineTo(point);
        }
    }
    gear.closeSubpath();
    gear.addEllipse(QPointF(16, 16), 5, 5);
    gear.setFillRule(Qt::OddEvenFill);
    QLinearGradient metal(0, 2, 0, 30);
    metal.setColorAt(0, QColor(0x9A, 0xA8, 0xB8));
    metal.setColorAt(1, QColor(0x56, 0x65, 0x78));
    p.setPen(QPen(QColor(0x3E, 0x4B, 0x5B), px));
    p.setBrush(metal);
    p.drawPath(gear);
}

}  // namespace

QList<DrawnIcon> drawSkinIcons(int scale) {
    return {
        iconFile(QStringLiteral("skin.ico"), scale,
                 [](int size, int scale) { return drawAppIcon(size, false, scale); }),
        iconFile(QStringLiteral("skin_inactive.ico"), scale,
                 [](int size, int scale) { return drawAppIcon(size, true, scale); }),
        paintedIconFile(QStringLiteral("ok.ico"), scale, drawOk),
        paintedIconFile(QStringLiteral("close.ico"), scale, drawClose),
        paintedIconFile(QStringLiteral("V.ico"), scale, drawEmptySlot),
        paintedIconFile(QStringLiteral("A.ico"), scale, drawFoundFile),
        paintedIconFile(QStringLiteral("internet.ico"), scale, drawInternet),
        paintedIconFile(QStringLiteral("setting.ico"), scale, drawSetting),
    };
}
