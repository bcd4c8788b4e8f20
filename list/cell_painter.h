// Draws one cell of the progress list: the plain cell with a centred image or
// a line of text, and the progress cell with its frame, bar and caption. Every
// cell leaves the last pixel row of its row to the grid line.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include "list/list_cell.h"

class ImageList;
class QPainter;

namespace list {

// What every cell of a list draws with.
struct CellStyle {
    QFont font;
    ColorRef gridColor = 0;
    ColorRef frameInteriorColor = 0;
    const ImageList* images = nullptr;  // none: cells show their text
};

// `cell` is [L, R) x [T, B): the grid line goes on row B, just below it.
// `selectedWithFocus` gives the row the selection colours.
void paintCell(QPainter& painter, const QRect& cell, const ListCell& record, const QString& text,
               bool selectedWithFocus, const CellStyle& style);

}  // namespace list
