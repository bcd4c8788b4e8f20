// The progress list's data, operations, painting and mouse handling; the
// cells themselves are drawn by cell_painter.cpp.
#include "list/list_ctrl.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <new>
#include <utility>

#include "skin/color_ref.h"

namespace {

int rowHeightFor(const QFont& rowFont) {
    // The font's line height and one pixel row for the grid line.
    return QFontMetrics(rowFont).height() + 1;
}

}  // namespace

// The header is a child widget, so Qt destroys it together with the list. The row height and text
// colour taken here follow later font and palette changes through changeEvent.
CXListCtrl::CXListCtrl(QWidget* parent)
    : QWidget(parent),
      header(new CXHeaderCtrl(this)),
      rowHeight(rowHeightFor(font())),
      windowTextColor(toColorRef(palette().color(QPalette::Text))),
      frameInteriorColor(toColorRef(palette().color(QPalette::Base))) {
    // The list paints every pixel it owns; nothing is erased first, so a
    // repainted cell is painted exactly once.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

// A position past the end appends: with three columns, 7 becomes 3, and the position really used
// is returned. A negative one changes nothing and gives -1.
int CXListCtrl::InsertColumn(int column, const QString& title, int width) {
    if (column < 0) {
        return -1;
    }
    const int at = std::min(column, ColumnCount());
    columns.insert(columns.begin() + at, Column{title, std::max(0, width)});
    // Each row keeps one text per column, and CellText checks only the column count before
    // indexing, so the texts must grow together with the columns and at the same place.
    for (Row& row : rows) {
        row.texts.insert(row.texts.begin() + at, QString());
    }
    update();
    return at;
}

bool CXListCtrl::SetColumnTitle(int column, const QString& title) {
    if (!ColumnInRange(column)) {
        return false;
    }
    columns[static_cast<std::size_t>(column)].title = title;
    return true;
}

QString CXListCtrl::ColumnTitle(int column) const {
    return ColumnInRange(column) ? columns[static_cast<std::size_t>(column)].title : QString();
}

bool CXListCtrl::SetColumnWidth(int column, int width) {
    if (!ColumnInRange(column) || width < minimumColumnWidth) {
        return false;
    }
    columns[static_cast<std::size_t>(column)].width = width;
    update();
    return true;
}

int CXListCtrl::ColumnWidth(int column) const {
    return ColumnInRange(column) ? columns[static_cast<std::size_t>(column)].width : 0;
}

void CXListCtrl::SetRowFont() {
    QFont rowFont(QStringLiteral("System"));
    // 13 points, at 72 to the inch, turned into pixels: at 96 dpi this is 17.33, rounded to 17.
    rowFont.setPixelSize(qRound(13.0 * logicalDpiY() / 72.0));
    rowFont.setWeight(QFont::Normal);
    rowFont.setStyleStrategy(QFont::PreferQuality);
    // Changing the font sends a FontChange event, through which changeEvent adapts the row height
    // unless SetRowHeight has fixed it.
    setFont(rowFont);
}

// The height includes the grid line: 20 leaves 19 pixel rows for the cell. It must be above zero,
// since RowAt divides by it. Once set, font changes no longer alter it.
void CXListCtrl::SetRowHeight(int pixels) {
    rowHeight = pixels;
    rowHeightFixed = true;
    update();
}

// A result of -1 has two meanings. For a negative position nothing was added; when memory for the
// records ran out, the row is in the list with its texts alone. Such a row is counted, but it is
// not painted and cannot be selected with the mouse.
int CXListCtrl::AddFileRow(int row, const QString& text, ColorRef textColor, ColorRef fillColor) {
    if (row < 0) {
        return -1;
    }
    const int at = std::min(row, RowCount());
    Row added;
    added.texts.resize(columns.size());
    if (!added.texts.empty()) {
        added.texts.front() = text;
    }
    bool withRecords = true;
    try {
        ListCell initial;
        initial.textColor = windowTextColor;
        added.cells.emplace(columns.size(), initial);
        // Only the first cell takes the caller's colours; the others keep the window text colour
        // and the initial fill. A list without columns has no first cell.
        if (!added.cells->empty()) {
            added.cells->front().textColor = textColor;
            added.cells->front().fillColor = fillColor;
        }
    } catch (const std::bad_alloc&) {
        added.cells.reset();
        withRecords = false;
    }
    rows.insert(rows.begin() + at, std::move(added));
    // Keeps the selection on the same row as it moves down: with row 2 selected, inserting at 1
    // makes it 3, while inserting at 3 leaves it at 2.
    if (selectedRow >= at) {
        ++selectedRow;
    }
    update();
    return withRecords ? at : -1;
}

bool CXListCtrl::SetCellText(int row, int column, const QString& text) {
    if (!RowInRange(row) || !ColumnInRange(column)) {
        return false;
    }
    QString& current = rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)];
    // False means that nothing changed, whether the text was already there or the cell does not
    // exist. Skipping equal text also saves an immediate repaint.
    if (current == text) {
        return false;
    }
    current = text;
    RedrawCell(row, column);
    return true;
}

QString CXListCtrl::CellText(int row, int column) const {
    if (!RowInRange(row) || !ColumnInRange(column)) {
        return QString();
    }
    return rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)];
}

void CXListCtrl::SetCellImage(int row, int column, int imageIndex, bool imageCentered) {
    ListCell* cell = MutableCell(row, column);
    if (cell == nullptr ||
        (cell->imageIndex == imageIndex && cell->imageCentered == imageCentered)) {
        return;
    }
    cell->imageIndex = imageIndex;
    cell->imageCentered = imageCentered;
    RedrawCell(row, column);
}

// The cell starts at 0 per cent with an empty caption format, which stands for the plain
// percentage. The bar colour stays as it was until ShowProgress sets one.
bool CXListCtrl::MakeProgressCell(int row) {
    constexpr int progressColumn = 2;
    ListCell* cell = ColumnCount() > progressColumn ? MutableCell(row, progressColumn) : nullptr;
    if (cell == nullptr) {
        return false;
    }
    cell->isProgress = true;
    cell->showCaption = true;
    cell->progressPercent = 0;
    cell->progressCaption.clear();
    RedrawCell(row, progressColumn);
    return true;
}

// This does not turn the cell into a progress cell, so MakeProgressCell has to come first for a
// bar to appear. A negative percentage leaves the frame empty, without bar or caption.
void CXListCtrl::ShowProgress(int row, int percent, ColorRef barColor,
                              const QString& progressCaption) {
    constexpr int progressColumn = 2;
    ListCell* cell = ColumnCount() > progressColumn ? MutableCell(row, progressColumn) : nullptr;
    if (cell == nullptr) {
        return;
    }
    if (cell->progressPercent == percent && cell->barColor == barColor &&
        cell->progressCaption == progressCaption) {
        return;
    }
    cell->progressPercent = percent;
    cell->barColor = barColor;
    cell->progressCaption = progressCaption;
    cell->textColor = progressCaptionColor;
    RedrawCell(row, progressColumn);
}

void CXListCtrl::RedrawCell(int row, int column) {
    if (!RowInRange(row) || !ColumnInRange(column)) {
        return;
    }
    // repaint() paints before it returns, where update() would wait for the event loop, so
    // progress shows even while the caller keeps that loop busy. It must not be reached from
    // paintEvent.
    repaint(ToWidget(CellRect(row, column)));
}

const ListCell* CXListCtrl::Cell(int row, int column) const {
    if (!RowInRange(row) || !ColumnInRange(column)) {
        return nullptr;
    }
    const Row& r = rows[static_cast<std::size_t>(row)];
    // A row may have no records at all, or fewer than there are columns, since InsertColumn gives
    // existing rows a text but no record. Callers therefore have to expect null even for a valid
    // row and column.
    if (!r.cells || static_cast<std::size_t>(column) >= r.cells->size()) {
        return nullptr;
    }
    return &(*r.cells)[static_cast<std::size_t>(column)];
}

ListCell* CXListCtrl::MutableCell(int row, int column) {
    // Casting const away is allowed because this method runs on a list that is not const itself.
    // The range checks stay in Cell alone.
    return const_cast<ListCell*>(std::as_const(*this).Cell(row, column));
}

// In client coordinates, without the grid line. With rows 16 high and columns 40 and 100 wide, row
// 2, column 1 starts at (40, 32) and measures 100 x 15; its grid line lies on pixel row 47.
QRect CXListCtrl::CellRect(int row, int column) const {
    if (!RowInRange(row) || !ColumnInRange(column)) {
        return QRect();
    }
    const int left = ColumnLeft(column);
    // Column 0 ends where column 1 starts, whatever the row's full width.
    const int right = column == 0 && ColumnCount() > 1 ? ColumnLeft(1) : left + ColumnWidth(column);
    const int top = row * rowHeight;
    return QRect(left, top, right - left, rowHeight - 1);
}

// Passing the column count gives the total width of all columns, which RowAt uses as the right
// limit.
int CXListCtrl::ColumnLeft(int column) const {
    int left = 0;
    for (int c = 0; c < column; ++c) {
        left += ColumnWidth(c);
    }
    return left;
}

QRect CXListCtrl::ToWidget(const QRect& clientRect) const {
    return clientRect.translated(1, 1);
}

int CXListCtrl::RowAt(QPoint widgetPosition) const {
    const QPoint client = widgetPosition - QPoint(1, 1);
    // Negative positions must be refused before the division, which rounds towards zero and would
    // turn -1 into row 0. The border takes two pixels off each dimension: a widget 200 wide has
    // client positions 0 to 197.
    if (client.x() < 0 || client.y() < 0 || client.x() >= ColumnLeft(ColumnCount()) ||
        client.x() >= width() - 2 || client.y() >= height() - 2) {
        return -1;
    }
    // The grid line counts as part of the row above it: with a height of 16, position 15 is still
    // row 0 and 16 is row 1.
    const int row = client.y() / rowHeight;
    return RowInRange(row) ? row : -1;
}

list::CellStyle CXListCtrl::Style() const {
    return list::CellStyle{cellFont.value_or(font()), gridColor, frameInteriorColor, imageList};
}

void CXListCtrl::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRegion& dirty = event->region();

    // The border covers the whole one-pixel edge.
    const QColor border = toQColor(borderColor);
    const int w = width();
    const int h = height();
    painter.fillRect(QRect(0, 0, w, 1), border);
    painter.fillRect(QRect(0, h - 1, w, 1), border);
    painter.fillRect(QRect(0, 0, 1, h), border);
    painter.fillRect(QRect(w - 1, 0, 1, h), border);

    const QRect client(1, 1, w - 2, h - 2);
    // Column 0's grid line starts one pixel left of its cell, which is on the border; the clip
    // keeps it off. It is set before the translation, so it is in widget coordinates.
    painter.setClipRect(client);
    QRegion cells;
    for (int row = 0; row < RowCount(); ++row) {
        for (int column = 0; column < ColumnCount(); ++column) {
            if (Cell(row, column) != nullptr) {
                const QRect cell = ToWidget(CellRect(row, column));
                // Uses the full row height so that the grid line counts as covered too. Cells
                // without a record are left out and get the window colour below.
                cells += QRect(cell.x(), cell.y(), cell.width(), rowHeight);
            }
        }
    }
    // Outside the cells the list shows the window colour.
    const QRegion outside = (dirty & client) - cells;
    for (const QRect& rect : outside) {
        painter.fillRect(rect, palette().color(QPalette::Base));
    }

    // Drawing is in client coordinates from here on, but the dirty region is still in widget
    // coordinates, hence the ToWidget in the test below.
    painter.translate(1, 1);
    const list::CellStyle style = Style();
    for (int row = 0; row < RowCount(); ++row) {
        const bool selectedWithFocus = row == selectedRow && hasFocus();
        for (int column = 0; column < ColumnCount(); ++column) {
            const ListCell* record = Cell(row, column);
            const QRect cell = CellRect(row, column);
            // The grid line reaches one pixel to either side of the cell.
            const QRect reach(cell.x() - 1, cell.y(), cell.width() + 2, rowHeight);
            if (record != nullptr && dirty.intersects(ToWidget(reach))) {
                list::paintCell(painter, cell, *record, CellText(row, column), selectedWithFocus,
                                style);
            }
        }
    }
}

void CXListCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int row = RowAt(event->position().toPoint());
    // A click beside the rows, or on a row without records, neither takes the focus nor changes
    // the selection.
    if (row < 0 || !rows[static_cast<std::size_t>(row)].cells) {
        return;
    }
    // SelectRow repaints at once and paintEvent asks hasFocus(), so the focus comes first for the
    // new row to be drawn in its selection colours.
    setFocus(Qt::MouseFocusReason);
    SelectRow(row);
}

void CXListCtrl::SelectRow(int row) {
    if (row == selectedRow) {
        return;
    }
    const int previous = selectedRow;
    // Must change before the repaints, which read it: otherwise the old row would be drawn as
    // selected again. RepaintRow ignores a previous value that names no row.
    selectedRow = row;
    RepaintRow(previous);
    RepaintRow(row);
}

void CXListCtrl::RepaintRow(int row) {
    if (!RowInRange(row)) {
        return;
    }
    // Gathering the cells into one region gives a single paint event for the row. The grid line is
    // left out, as its colour does not depend on the selection.
    QRegion area;
    for (int column = 0; column < ColumnCount(); ++column) {
        area += ToWidget(CellRect(row, column));
    }
    repaint(area);
}

// Only the selected row's colours depend on the focus.
void CXListCtrl::focusInEvent(QFocusEvent*) {
    RepaintRow(selectedRow);
}
void CXListCtrl::focusOutEvent(QFocusEvent*) {
    RepaintRow(selectedRow);
}

void CXListCtrl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange && !rowHeightFixed) {
        rowHeight = rowHeightFor(font());
        update();
    } else if (event->type() == QEvent::PaletteChange) {
        // Only rows added later use the new colour; AddFileRow has already copied the old one into
        // the records of existing rows.
        windowTextColor = toColorRef(palette().color(QPalette::Text));
    }
    QWidget::changeEvent(event);
}
