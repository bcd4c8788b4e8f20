// Draws the frame so that its pieces meet without seams however the window
// stretches them: the caption is one vertical gradient whose last colour is
// the border colour; a one-pixel outline runs round the outside and a
// one-pixel inner line round the client area; the top corners follow the
// quarter circle of radius 7 along which the window's shape is cut. The box
// bitmaps repeat the caption's rows behind them, since they are copied
// opaque over it.
#include "skin_frame.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "palette.h"

using namespace skin_geometry;

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// The colour of caption row y, away from the corners and the side edges.
QColor captionRow(int y) {
    if (y == 0) {
        return palette::kFrameOutline;
    }
    if (y == 1) {
        return palette::kFrameHighlight;
    }
    if (y == kCaptionHeight - 1) {
        return palette::kFrameInnerLine;
    }
    const double t = double(y - 2) / double(kCaptionHeight - 4);
    return mix(palette::kCaptionTop, palette::kCaptionBottom, t);
}

QImage newBitmap(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The colour of a point (not a pixel) in the left caption corner: outside
// the circle of radius 7 round (7, 7) is the outline (the window shape cuts
// it away), then a one-pixel outline ring, a one-pixel highlight ring, and
// inside it the caption gradient.
QColor cornerPointColour(double px, double py, int row) {
    const double distance = std::hypot(7.0 - px, 7.0 - py);
    if (distance > 6.0) {
        return palette::kFrameOutline;
    }
    if (distance > 5.0) {
        return palette::kFrameHighlight;
    }
    return captionRow(row);
}

// Averages 4 x 4 samples of the corner so the curve is smooth.
QColor cornerPixel(int x, int y) {
    constexpr int kSamples = 4;
    double r = 0, g = 0, b = 0;
    for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
            const QColor c =
                cornerPointColour(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples, y);
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
        }
    }
    constexpr double n = kSamples * kSamples;
    return QColor::fromRgbF(r / n, g / n, b / n);
}

// caption_left; caption_right is its mirror image.
QImage drawCaptionLeft() {
    QImage image = newBitmap(kCornerWidth, kCaptionHeight);
    for (int y = 0; y < kCaptionHeight; ++y) {
        for (int x = 0; x < kCornerWidth; ++x) {
            QColor colour = captionRow(y);
            if (x < 7 && y < 7) {
                colour = cornerPixel(x, y);
            } else if (x == 0) {
                colour = palette::kFrameOutline;
            } else if (y == kCaptionHeight - 1 && x < kBorder - 1) {
                colour = palette::kCaptionBottom;  // the border runs on below
            }
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

QImage drawCaptionCenter() {
    QImage image = newBitmap(kCornerWidth, kCaptionHeight);
    for (int y = 0; y < kCaptionHeight; ++y) {
        for (int x = 0; x < kCornerWidth; ++x) {
            image.setPixelColor(x, y, captionRow(y));
        }
    }
    return image;
}

// Border columns from the outside in: outline, two of border colour, inner line.
QColor borderColumn(int fromOutside) {
    if (fromOutside == 0) {
        return palette::kFrameOutline;
    }
    if (fromOutside == kBorder - 1) {
        return palette::kFrameInnerLine;
    }
    return palette::kCaptionBottom;
}

// frame_left (kBorder wide); frame_right is its mirror image.
QImage drawFrameLeft() {
    QImage image = newBitmap(kBorder, 8);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < kBorder; ++x) {
            image.setPixelColor(x, y, borderColumn(x));
        }
    }
    return image;
}

// frame_bottom (kBorder high): the left border turned on its side and flipped.
QImage drawFrameBottom() {
    QImage image = newBitmap(8, kBorder);
    for (int y = 0; y < kBorder; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, borderColumn(kBorder - 1 - y));
        }
    }
    return image;
}

// frame_leftbottom; frame_rightbottom is its mirror image. Where the two
// borders cross, the piece nearer the outside wins, so the outline and the
// inner line each turn the corner as one line.
QImage drawFrameLeftBottom() {
    QImage image = newBitmap(kBorder, kBorder);
    for (int y = 0; y < kBorder; ++y) {
        for (int x = 0; x < kBorder; ++x) {
            image.setPixelColor(x, y, borderColumn(std::min(x, kBorder - 1 - y)));
        }
    }
    return image;
}

enum class BoxKind { Minimize, Maximize, Restore, Exit };
enum class BoxState { Normal, Over, Pressed };

// The box's clickable face sits 4 pixels below the top, where the window
// tests for hits, and leaves the caption's outline and highlight visible.
const QRectF kBoxFace(1.5, 4.5, kBoxSize - 3.0, kBoxSize - 6.0);

void drawBoxFace(QPainter& painter, BoxKind kind, BoxState state) {
    if (state == BoxState::Normal) {
        return;
    }
    QColor fill;
    QColor edge;
    if (kind == BoxKind::Exit) {
        fill = state == BoxState::Over ? palette::kRed : palette::kRedDark;
        edge = state == BoxState::Over ? palette::kRedDark : QColor(0x7E, 0x1D, 0x17);
    } else {
        fill = state == BoxState::Over ? QColor(0xF7, 0xFA, 0xFD) : QColor(0xA9, 0xBC, 0xD4);
        edge = state == BoxState::Over ? palette::kFrameInnerLine : QColor(0x78, 0x90, 0xAE);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(edge, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(kBoxFace, 3.0, 3.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// Glyphs are ten pixels square, centred on the box face; a pressed glyph
// moves one pixel down so the press is felt.
void drawBoxGlyph(QPainter& painter, BoxKind kind, BoxState state, const QColor& background) {
    const QColor ink =
        kind == BoxKind::Exit && state != BoxState::Normal ? QColor(Qt::white) : palette::kText;
    const int left = 9;
    const int top = 11 + (state == BoxState::Pressed ? 1 : 0);
    switch (kind) {
        case BoxKind::Minimize:
            painter.fillRect(left, top + 8, 10, 2, ink);
            break;
        case BoxKind::Maximize:
            painter.fillRect(left, top, 10, 10, ink);
            painter.fillRect(left + 1, top + 2, 8, 7, background);
            break;
        case BoxKind::Restore:
            painter.fillRect(left + 2, top, 8, 8, ink);
            painter.fillRect(left + 3, top + 2, 6, 5, background);
            painter.fillRect(left, top + 2, 8, 8, ink);
            painter.fillRect(left + 1, top + 4, 6, 5, background);
            break;
        case BoxKind::Exit: {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(left + 0.5, top + 0.5), QPointF(left + 9.5, top + 9.5));
            painter.drawLine(QPointF(left + 9.5, top + 0.5), QPointF(left + 0.5, top + 9.5));
            break;
        }
    }
}

QImage drawBox(BoxKind kind, BoxState state) {
    QImage image = newBitmap(kBoxSize, kBoxSize);
    for (int y = 0; y < kBoxSize; ++y) {
        for (int x = 0; x < kBoxSize; ++x) {
            image.setPixelColor(x, y, captionRow(y));
        }
    }
    QPainter painter(&image);
    drawBoxFace(painter, kind, state);
    // Inside the face the glyph's hollow parts show the face colour.
    const QColor background = image.pixelColor(14, 16);
    drawBoxGlyph(painter, kind, state, background);
    return image;
}

// A plain button face, kept for the skin folder's completeness.
QImage drawButtonBase() {
    QImage image = newBitmap(64, 24);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient gradient(0, 0, 0, 24);
    gradient.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    gradient.setColorAt(1, QColor(0xE4, 0xEA, 0xF1));
    painter.setPen(QPen(palette::kLine, 1.0));
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 63, 23), 4, 4);
    return image;
}

// A soft shadow under a list header: light grey fading to white.
QImage drawListHeaderShadow() {
    QImage image = newBitmap(16, 6);
    for (int y = 0; y < image.height(); ++y) {
        const QColor colour = mix(QColor(0xD5, 0xDD, 0xE6), Qt::white, y / 5.0);
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

// A column division: a thin line with a white edge beside it.
QImage drawListHeaderDivision() {
    QImage image = newBitmap(2, 18);
    for (int y = 0; y < image.height(); ++y) {
        image.setPixelColor(0, y, palette::kLine);
        image.setPixelColor(1, y, Qt::white);
    }
    return image;
}

QImage mirrored(const QImage& image) {
    return image.mirrored(true, false);
}

}  // namespace

QList<DrawnBitmap> drawSkinBitmaps() {
    const QImage frameLeft = drawFrameLeft();
    const QImage frameLeftBottom = drawFrameLeftBottom();
    const QImage captionLeft = drawCaptionLeft();

    QList<DrawnBitmap> bitmaps = {
        {QStringLiteral("caption_left.bmp"), captionLeft},
        {QStringLiteral("caption_center.bmp"), drawCaptionCenter()},
        {QStringLiteral("caption_right.bmp"), mirrored(captionLeft)},
        {QStringLiteral("frame_left.bmp"), frameLeft},
        {QStringLiteral("frame_leftbottom.bmp"), frameLeftBottom},
        {QStringLiteral("frame_bottom.bmp"), drawFrameBottom()},
        {QStringLiteral("frame_rightbottom.bmp"), mirrored(frameLeftBottom)},
        {QStringLiteral("frame_right.bmp"), mirrored(frameLeft)},
    };

    struct StateSuffix {
        BoxState state;
        const char* suffix;
    };
    const StateSuffix states[] = {
        {BoxState::Normal, ""}, {BoxState::Pressed, "_on"}, {BoxState::Over, "_over"}};
    struct KindName {
        BoxKind kind;
        const char* name;
    };
    const KindName kinds[] = {{BoxKind::Minimize, "box_minimize"},
                              {BoxKind::Maximize, "box_maximize"},
                              {BoxKind::Restore, "box_restore"},
                              {BoxKind::Exit, "box_exit"}};
    for (const StateSuffix& state : states) {
        for (const KindName& kind : kinds) {
            bitmaps.append({QStringLiteral("%1%2.bmp")
                                .arg(QLatin1String(kind.name), QLatin1String(state.suffix)),
                            drawBox(kind.kind, state.state)});
        }
    }

    bitmaps.append({QStringLiteral("btn_base.bmp"), drawButtonBase()});
    bitmaps.append({QStringLiteral("list_header_shadow.bmp"), drawListHeaderShadow()});
    bitmaps.append({QStringLiteral("list_header_division.bmp"), drawListHeaderDivision()});
    return bitmaps;
}
