// The progress list: a three-column table with one row per update slot, a
// centred icon in the first column, a text in the second and a framed progress
// bar in the third. It draws every cell itself and a one-pixel border in its
// border colour; it has no scroll bars and its header stays hidden.
//
// Coordinates of cells are those of the client area, which starts one pixel
// in from the widget's corner, inside the border.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "list/cell_painter.h"
#include "list/header_ctrl.h"
#include "list/list_cell.h"

class ImageList;

class CXListCtrl : public QWidget {
public:
    // A column may not be made narrower than this.
    static constexpr int minimumColumnWidth = 20;

    explicit CXListCtrl(QWidget* parent = nullptr);

    // Columns. InsertColumn returns the new column's index, or -1.
    int InsertColumn(int column, const QString& title, int width);
    bool SetColumnTitle(int column, const QString& title);
    QString ColumnTitle(int column) const;
    // Refused (false) for a column out of range or a width below 20 pixels.
    bool SetColumnWidth(int column, int width);
    int ColumnWidth(int column) const;
    int ColumnCount() const { return static_cast<int>(columns.size()); }

    int RowCount() const { return static_cast<int>(rows.size()); }
    int RowHeight() const { return rowHeight; }

    // The window owns the image list; none makes every cell a text cell.
    void SetImageList(const ImageList* images) { imageList = images; }
    CXHeaderCtrl& Header() { return *header; }

    // The system's window-text colour, the default colour of cell text.
    ColorRef WindowTextColor() const { return windowTextColor; }

    // Gives the list its row font, 13-point "System", which sets the row
    // height unless SetRowHeight has fixed it.
    void SetRowFont();
    // Fixes the height of every row, grid line included, whatever the list's
    // font: the font the system calls "System" differs from machine to
    // machine, and a list of fixed height must show all its rows.
    void SetRowHeight(int pixels);

    // Inserts a row with its records; the row's index, or -1 when refused.
    int AddFileRow(int row, const QString& text, ColorRef textColor, ColorRef fillColor);
    // False when refused or when the cell already holds this text.
    bool SetCellText(int row, int column, const QString& text);
    QString CellText(int row, int column) const;
    void SetCellImage(int row, int column, int imageIndex, bool imageCentered);
    // Makes column 2 of the row a progress cell at 0 per cent; false when refused.
    bool MakeProgressCell(int row);
    // Sets column 2's percent, bar colour and caption format; repaints only on a change.
    void ShowProgress(int row, int percent, ColorRef barColor, const QString& progressCaption);
    // Paints the cell's rectangle at once, before returning.
    void RedrawCell(int row, int column);

    // The cell's record; null when out of range or the row has none.
    const ListCell* Cell(int row, int column) const;
    // [L, R) x [T, B) in client coordinates, the grid line's row left out;
    // empty when out of range.
    QRect CellRect(int row, int column) const;

    // Settings written directly by the window that sets the list up; it
    // repaints the list after changing them. Without a cell font, cells use
    // the list's own font. The border is the outermost one-pixel ring.
    std::optional<QFont> cellFont;
    ColorRef gridColor = 0x000000;
    ColorRef borderColor = 0x000000;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Column {
        QString title;
        int width = 0;
    };
    struct Row {
        std::vector<QString> texts;                  // one per column
        std::optional<std::vector<ListCell>> cells;  // none: never drawn, ignores clicks
    };

    ListCell* MutableCell(int row, int column);
    bool RowInRange(int row) const { return row >= 0 && row < RowCount(); }
    bool ColumnInRange(int column) const { return column >= 0 && column < ColumnCount(); }
    int ColumnLeft(int column) const;
    int RowAt(QPoint widgetPosition) const;
    QRect ToWidget(const QRect& clientRect) const;
    void RepaintRow(int row);
    void SelectRow(int row);
    list::CellStyle Style() const;

    std::vector<Column> columns;
    std::vector<Row> rows;
    const ImageList* imageList = nullptr;
    CXHeaderCtrl* header;
    int rowHeight = 0;
    bool rowHeightFixed = false;
    int selectedRow = -1;
    ColorRef windowTextColor;
    const ColorRef frameInteriorColor;  // the window colour when the list was made
};
