// Composes the skinned frame in one image of the window's size: the eight
// frame pieces (corners copied, edges stretched without smoothing, later
// pieces over earlier ones), the caption icon, the three caption boxes and
// the title. Areas no piece covers keep the background colour.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include "skin/skin_dialog.h"

namespace {

void copyPiece(QPainter& painter, const SkinBitmap& piece, int x, int y) {
    if (!piece.image.isNull()) {
        painter.drawImage(QPoint(x, y), piece.image);
    }
}

void stretchPiece(QPainter& painter, const SkinBitmap& piece, const QRect& target) {
    if (!piece.image.isNull() && target.width() > 0 && target.height() > 0) {
        painter.drawImage(target, piece.image);
    }
}

// A caption box is the top-left s x s of its image; a smaller image leaves
// the rest of the square as the caption shows it. An image of pixel ratio 2
// gives the square from twice as many pixels.
void copyBox(QPainter& painter, const QImage& image, int x, int y, int size) {
    const qreal ratio = image.devicePixelRatio();
    const QRect source = QRect(0, 0, qRound(size * ratio), qRound(size * ratio)) & image.rect();
    if (!source.isEmpty()) {
        painter.drawImage(QPoint(x, y), image, source);
    }
}

}  // namespace

QImage CSkinDialog::ComposeFrame() const {
    const int W = width();
    const int H = height();
    const bool minimized = isMinimized();
    const bool maximized = ShowsMaximized();
    const SkinBitmap& CL = look.bitmap(SkinBitmapId::caption_left);
    const SkinBitmap& CC = look.bitmap(SkinBitmapId::caption_center);
    const SkinBitmap& CR = look.bitmap(SkinBitmapId::caption_right);
    const SkinBitmap& FL = look.bitmap(SkinBitmapId::frame_left);
    const SkinBitmap& FLB = look.bitmap(SkinBitmapId::frame_leftbottom);
    const SkinBitmap& FB = look.bitmap(SkinBitmapId::frame_bottom);
    const SkinBitmap& FR = look.bitmap(SkinBitmapId::frame_right);
    const SkinBitmap& FRB = look.bitmap(SkinBitmapId::frame_rightbottom);

    // Composed at the screen's density, so that pieces drawn at twice the
    // pixels keep them.
    const qreal ratio = devicePixelRatioF();
    QImage surface(qRound(W * ratio), qRound(H * ratio), QImage::Format_RGB32);
    surface.setDevicePixelRatio(ratio);
    surface.fill(backgroundBrush.color());
    QPainter painter(&surface);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);

    copyPiece(painter, CL, 0, 0);
    stretchPiece(painter, CC, QRect(CL.width, 0, W - CL.width - CR.width, CC.height));
    copyPiece(painter, CR, W - CR.width, 0);
    stretchPiece(painter, FL, QRect(0, CL.height, FL.width, H - FB.height - CL.height));
    copyPiece(painter, FLB, 0, H - FB.height);
    stretchPiece(painter, FB, QRect(FLB.width, H - FB.height, W - FL.width - FR.width, FB.height));
    stretchPiece(painter, FR, QRect(W - FR.width, CR.height, FR.width, H - CR.height - FRB.height));
    copyPiece(painter, FRB, W - FRB.width, H - FRB.height);

    if (!captionIcon.isNull()) {
        const int iconSize = minimized ? 16 : 24;
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(15, 5, iconSize, iconSize), captionIcon);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    }

    const int s = boxWidth;
    const int boxTop = maximized ? 4 : 0;
    copyBox(painter, exitImage, W - 10 - s, boxTop, s);
    copyBox(painter, maximized ? restoreImage : maximizeImage, W - 10 - 2 * s, boxTop, s);
    copyBox(painter, minimized ? restoreImage : minimizeImage, W - 10 - 3 * s, boxTop, s);

    // The title uses the application's default font, not the dialog's.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QFont titleFont = QGuiApplication::font();
    const QFontMetrics metrics(titleFont);
    painter.setFont(titleFont);
    painter.setPen(toQColor(titleColor));
    QString title = windowTitle();
    QPoint topLeft(50, 10);
    if (minimized) {
        if (title.size() > 4) {
            title = title.left(4) + QStringLiteral("...");
        }
        topLeft = QPoint(30, (H - metrics.height()) / 2);
    }
    painter.drawText(topLeft.x(), topLeft.y() + metrics.ascent(), title);
    return surface;
}
