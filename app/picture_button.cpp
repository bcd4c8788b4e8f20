// Painting of the picture button.
#include "app/picture_button.h"

#include <QPainter>

CBitmapButton::CBitmapButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void CBitmapButton::LoadBitmaps(const QImage& normal, const QImage& pressed,
                                const QImage& disabled) {
    normalPicture = normal;
    pressedPicture = pressed;
    disabledPicture = disabled;
    update();
}

const QImage& CBitmapButton::ShownPicture() const {
    if (!isEnabled()) {
        return disabledPicture;
    }
    return isDown() ? pressedPicture : normalPicture;
}

// A picture drawn for the screen's pixel ratio is copied pixel for pixel;
// one drawn for another ratio is scaled smoothly to its size.
void CBitmapButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage& picture = ShownPicture();
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          !qFuzzyCompare(picture.devicePixelRatio(), devicePixelRatioF()));
    painter.setClipRect(rect());
    painter.drawImage(QPoint(0, 0), picture);
}
