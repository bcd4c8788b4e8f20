// A button that shows a picture: the normal one, the pressed one while it is
// held down and the disabled one while it is disabled, each drawn at the
// button's top-left corner at its own size and cut to the button. A picture
// with a pixel ratio of 2 shows at half its pixel size, sharp on a screen of
// twice the density.
#pragma once

#include <QAbstractButton>
#include <QImage>

class CBitmapButton : public QAbstractButton {
public:
    explicit CBitmapButton(QWidget* parent = nullptr);

    void LoadBitmaps(const QImage& normal, const QImage& pressed, const QImage& disabled);

    // The picture the button shows in its present state.
    const QImage& ShownPicture() const;

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage normalPicture;
    QImage pressedPicture;
    QImage disabledPicture;
};
