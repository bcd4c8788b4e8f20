// The progress list's column header. The list keeps it hidden: the column
// titles the user sees are part of the main window's title picture. It holds
// its height and font settings, paints nothing and ignores the mouse, so
// columns can be neither clicked nor resized.
#pragma once

#include <QWidget>

class CXHeaderCtrl : public QWidget {
public:
    static constexpr int initialHeight = 30;

    explicit CXHeaderCtrl(QWidget* list);

    void SetHeight(int pixels);
    int Height() const { return headerHeight; }

    QSize sizeHint() const override { return {width(), headerHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int headerHeight = initialHeight;
};
