// Draws the frame so that its pieces meet without seams however the window
// stretches them: the caption is one vertical gradient whose last colour is
// the border colour; a one-pixel outline runs round the outside and a
// one-pixel inner line round the client area; the top corners follow the
// quarter circle of radius 7 along which the window's shape is cut. The box
// bitmaps repeat the caption's rows behind them, since they are copied
// opaque over it. Lengths are in pixels at scale 1; a piece drawn at scale 2
// has every line twice as thick and the gradient and curves in finer steps.
#include "skin_frame.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "palette.h"

using namespace skin_geometry;

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// The colour of pixel row y of a caption drawn at scale, away from the
// corners and the side edges.
QColor captionRow(int y, int scale) {
    const int line = y / scale;
    if (line == 0) {
        return palette::kFrameOutline;
    }
    if (line == 1) {
        return palette::kFrameHighlight;
    }
    if (line == kCaptionHeight - 1) {
        return palette::kFrameInnerLine;
    }
    // The row's middle, in pixels of scale 1.
    const double middle = (y + 0.5) / scale - 0.5;
    const double t = std::clamp((middle - 2) / double(kCaptionHeight - 4), 0.0, 1.0);
    return mix(palette::kCaptionTop, palette::kCaptionBottom, t);
}

QImage newBitmap(int width, int height, int scale) {
    QImage image(width * scale, height * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    return image;
}

// The colour of a point (not a pixel, in units of scale 1) in the left
// caption corner: outside the circle of radius 7 round (7, 7) is the outline
// (the window shape cuts it away), then a one-pixel outline ring, a
// one-pixel highlight ring, and inside it the caption gradient of the
// pixel row.
QColor cornerPointColour(double px, double py, int row, int scale) {
    const double distance = std::hypot(7.0 - px, 7.0 - py);
    if (distance > 6.0) {
        return palette::kFrameOutline;
    }
    if (distance > 5.0) {
        return palette::kFrameHighlight;
    }
    return captionRow(row, scale);
}

// Averages 4 x 4 samples of the corner pixel (x, y) so the curve is smooth.
QColor cornerPixel(int x, int y, int scale) {
    constexpr int kSamples = 4;
    const double step = 1.0 / (kSamples * scale);
    double r = 0, g = 0, b = 0;
    for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
            const QColor c = cornerPointColour(double(x) / scale + (sx + 0.5) * step,
                                               double(y) / scale + (sy + 0.5) * step, y, scale);
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
        }
    }
    constexpr double n = kSamples * kSamples;
    return QColor::fromRgbF(r / n, g / n, b / n);
}

// caption_left; caption_right is its mirror image.
QImage drawCaptionLeft(int scale) {
    QImage image = newBitmap(kCornerWidth, kCaptionHeight, scale);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int column = x / scale;
            const int line = y / scale;
            QColor colour = captionRow(y, scale);
            if (column < 7 && line < 7) {
                colour = cornerPixel(x, y, scale);
            } else if (column == 0) {
                colour = palette::kFrameOutline;
            } else if (line == kCaptionHeight - 1 && column < kBorder - 1) {
                colour = palette::kCaptionBottom;  // the border runs on below
            }
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

QImage drawCaptionCenter(int scale) {
    QImage image = newBitmap(kCornerWidth, kCaptionHeight, scale);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, captionRow(y, scale));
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
QImage drawFrameLeft(int scale) {
    QImage image = newBitmap(kBorder, 8, scale);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, borderColumn(x / scale));
        }
    }
    return image;
}

// frame_bottom (kBorder high): the left border turned on its side and flipped.
QImage drawFrameBottom(int scale) {
    QImage image = newBitmap(8, kBorder, scale);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, borderColumn(kBorder - 1 - y / scale));
        }
    }
    return image;
}

// frame_leftbottom; frame_rightbottom is its mirror image. Where the two
// borders cross, the piece nearer the outside wins, so the outline and the
// inner line each turn the corner as one line.
QImage drawFrameLeftBottom(int scale) {
    QImage image = newBitmap(kBorder, kBorder, scale);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, borderColumn(std::min(x / scale, kBorder - 1 - y / scale)));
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

QImage drawBox(BoxKind kind, BoxState state, int scale) {
    QImage image = newBitmap(kBoxSize, kBoxSize, scale);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, captionRow(y, scale));
        }
    }
    QPainter painter(&image);
    drawBoxFace(painter, kind, state);
    // Inside the face the glyph's hollow parts show the face colour.
    const QColor background = image.pixelColor(14 * scale, 16 * scale);
    drawBoxGlyph(painter, kind, state, background);
    return image;
}

// A plain button face, kept for the skin folder's completeness.
QImage drawButtonBase(int scale) {
    QImage image = newBitmap(64, 24, scale);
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
QImage drawListHeaderShadow(int scale) {
    QImage image = newBitmap(16, 6, scale);
    for (int y = 0; y < image.height(); ++y) {
        const double middle = (y + 0.5) / scale - 0.5;
        const QColor colour =
            mix(QColor(0xD5, 0xDD, 0xE6), Qt::white, std::clamp(middle / 5.0, 0.0, 1.0));
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

// A column division: a thin line with a white edge beside it.
QImage drawListHeaderDivision(int scale) {
    QImage image = newBitmap(2, 18, scale);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, x / scale == 0 ? palette::kLine : QColor(Qt::white));
        }
    }
    return image;
}

QImage mirrored(const QImage& image) {
    return image.mirrored(true, false);
}

}  // namespace

QList<DrawnBitmap> drawSkinBitmaps(int scale) {
    const QImage frameLeft = drawFrameLeft(scale);
    const QImage frameLeftBottom = drawFrameLeftBottom(scale);
    const QImage captionLeft = drawCaptionLeft(scale);
    auto named = [scale](const char* fileName) {
        return scaledFileName(QLatin1String(fileName), scale);
    };

    QList<DrawnBitmap> bitmaps = {
        {named("caption_left.bmp"), captionLeft},
        {named("caption_center.bmp"), drawCaptionCenter(scale)},
        {named("caption_right.bmp"), mirrored(captionLeft)},
        {named("frame_left.bmp"), frameLeft},
        {named("frame_leftbottom.bmp"), frameLeftBottom},
        {named("frame_bottom.bmp"), drawFrameBottom(scale)},
        {named("frame_rightbottom.bmp"), mirrored(frameLeftBottom)},
        {named("frame_right.bmp"), mirrored(frameLeft)},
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
            bitmaps.append(
                {scaledFileName(QStringLiteral("%1%2.bmp")
                                    .arg(QLatin1String(kind.name), QLatin1String(state.suffix)),
                                scale),
                 drawBox(kind.kind, state.state, scale)});
        }
    }

    bitmaps.append({named("btn_base.bmp"), drawButtonBase(scale)});
    bitmaps.append({named("list_header_shadow.bmp"), drawListHeaderShadow(scale)});
    bitmaps.append({named("list_header_division.bmp"), drawListHeaderDivision(scale)});
    return bitmaps;
}
