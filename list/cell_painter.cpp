// Cell drawing for the progress list; see cell_painter.h. Rectangles here are
// half-open: [left, right) x [top, bottom), as the cell geometry is stated.
#include "list/cell_painter.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>

#include "list/image_list.h"
#include "list/progress_caption.h"

namespace list {
namespace {

void fillSpan(QPainter& painter, int left, int top, int right, int bottom, ColorRef color) {
    if (right > left && bottom > top) {
        painter.fillRect(QRect(left, top, right - left, bottom - top), toQColor(color));
    }
}

struct Edges {
    int left, top, right, bottom;
};

Edges edgesOf(const QRect& cell) {
    return {cell.x(), cell.y(), cell.x() + cell.width(), cell.y() + cell.height()};
}

// The line under the cell reaches one pixel to the left and onto the right edge.
void paintGridLine(QPainter& painter, const Edges& e, ColorRef gridColor) {
    fillSpan(painter, e.left - 1, e.bottom, e.right + 1, e.bottom + 1, gridColor);
}

// Draws the record's image centred in the cell; false when there is none to draw.
bool paintCentredImage(QPainter& painter, const Edges& e, const ListCell& record,
                       const ImageList* images) {
    if (images == nullptr || record.imageIndex < 0 || !record.imageCentered) {
        return false;
    }
    const QImage* image = images->Image(record.imageIndex);
    if (image == nullptr) {
        return false;
    }
    // Placed by its size in the list's pixels, whatever its pixel ratio.
    const qreal ratio = image->devicePixelRatio();
    const int w = qRound(image->width() / ratio);
    const int h = qRound(image->height() / ratio);
    const int x = e.left + ((e.right - e.left) / 2 - w / 2);
    const int y = (e.top + e.bottom) / 2 - h / 2;
    const int shownWidth = std::min(e.right - x, w);
    const int shownHeight = std::min(e.bottom - e.top, h);
    if (shownWidth > 0 && shownHeight > 0) {
        // The cell is already filled, so transparent parts show the fill colour.
        painter.drawImage(QPoint(x, y), *image,
                          QRect(0, 0, qRound(shownWidth * ratio), qRound(shownHeight * ratio)));
    }
    return true;
}

void paintTextCell(QPainter& painter, const Edges& e, const QString& text, ColorRef textColor,
                   ColorRef fillColor, const CellStyle& style) {
    fillSpan(painter, e.left, e.top, e.right, e.bottom, fillColor);
    if (!text.isEmpty()) {
        painter.setFont(style.font);
        painter.setPen(toQColor(textColor));
        const QRect textRect(e.left + 4, e.top + 1, e.right - e.left - 4, e.bottom - e.top);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    paintGridLine(painter, e, style.gridColor);
}

// Where the bar ends: two pixels wide for the smallest values, filling the
// frame's interior at 100 per cent and never beyond it.
int barEnd(const Edges& e, int percent) {
    const std::int64_t fill = std::int64_t{e.right - e.left - 3} * percent / 100;
    if (fill < 3) {
        return e.left + 6;
    }
    return static_cast<int>(std::min<std::int64_t>(e.left + fill, e.right - 3));
}

void paintProgressCell(QPainter& painter, const Edges& e, const ListCell& record,
                       ColorRef fillColor, const CellStyle& style) {
    fillSpan(painter, e.left, e.top, e.right, e.bottom, fillColor);
    paintGridLine(painter, e, style.gridColor);

    const Edges frame{e.left + 3, e.top + 2, e.right - 2, e.bottom - 2};
    fillSpan(painter, frame.left, frame.top, frame.right, frame.bottom, style.frameInteriorColor);
    fillSpan(painter, frame.left, frame.top, frame.right, frame.top + 1, frameOutlineColor);
    fillSpan(painter, frame.left, frame.bottom - 1, frame.right, frame.bottom, frameOutlineColor);
    fillSpan(painter, frame.left, frame.top, frame.left + 1, frame.bottom, frameOutlineColor);
    fillSpan(painter, frame.right - 1, frame.top, frame.right, frame.bottom, frameOutlineColor);

    if (record.progressPercent < 0) {
        return;
    }
    if (record.progressPercent != 0) {
        fillSpan(painter, e.left + 4, e.top + 3, barEnd(e, record.progressPercent), e.bottom - 3,
                 record.barColor);
    }
    if (record.showCaption) {
        painter.setFont(style.font);
        painter.setPen(toQColor(record.textColor));
        const QRect captionRect(e.left - 1, e.top + 2, e.right - e.left - 1, e.bottom - e.top - 3);
        painter.drawText(captionRect, Qt::AlignCenter | Qt::TextSingleLine,
                         formatProgressCaption(record.progressCaption, record.progressPercent));
    }
}

}  // namespace

void paintCell(QPainter& painter, const QRect& cell, const ListCell& record, const QString& text,
               bool selectedWithFocus, const CellStyle& style) {
    const ColorRef fillColor = selectedWithFocus ? selectedFillColor : record.fillColor;
    const ColorRef textColor = selectedWithFocus ? selectedTextColor : record.textColor;
    const Edges edges = edgesOf(cell);

    painter.save();
    if (record.isProgress) {
        paintProgressCell(painter, edges, record, fillColor, style);
    } else {
        fillSpan(painter, edges.left, edges.top, edges.right, edges.bottom, fillColor);
        paintGridLine(painter, edges, style.gridColor);
        if (!paintCentredImage(painter, edges, record, style.images)) {
            paintTextCell(painter, edges, text, textColor, fillColor, style);
        }
    }
    painter.restore();
}

}  // namespace list
