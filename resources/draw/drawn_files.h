// What the drawing functions hand back: each picture with the file name it
// is saved under, so the writer and the mock-up share one list.
#pragma once

#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>
#include <functional>

struct DrawnBitmap {
    QString fileName;
    QImage image;
};

// One icon file: the same picture at several sizes, smallest first.
struct DrawnIcon {
    QString fileName;
    QList<QImage> sizes;
};

// Draws an icon picture given in a 32-unit square; size is the pixel size
// being drawn, for details that change with it.
using IconPainter = std::function<void(QPainter&, int size)>;

// One size of an icon: draw scaled onto a transparent, antialiased canvas
// of scale times size pixels. draw is told the size the icon is shown at,
// so a picture at twice the pixels keeps the details of its size.
QImage renderIcon(int size, const IconPainter& draw, int scale);

// A white picture of width x height, drawn on in those units at scale times
// the pixels.
QImage whiteCanvas(int width, int height, int scale);

// The name a file drawn at scale is saved under: "name.ext", or
// "name@2x.ext" at scale 2 (the name Qt looks for on screens of twice the
// density).
QString scaledFileName(const QString& fileName, int scale);
