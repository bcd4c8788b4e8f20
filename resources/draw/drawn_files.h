// What the drawing functions hand back: each picture with the file name it
// is saved under, so the writer and the mock-up share one list.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

struct DrawnBitmap {
    QString fileName;
    QImage image;
};

// One icon file: the same picture at several sizes, smallest first.
struct DrawnIcon {
    QString fileName;
    QList<QImage> sizes;
};

// A transparent square canvas for one icon size, ready for QPainter.
QImage makeIconCanvas(int size);
