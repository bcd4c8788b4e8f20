// The progress list's accessible interface and that of its rows.
#include "list/list_accessible.h"

#include <algorithm>

#include "list/list_ctrl.h"

namespace list {
namespace {

constexpr int fullPercent = 100;

// One row of the list, a progress bar without children of its own: screen
// readers follow a progress bar's value even while the focus is elsewhere.
class ListRowAccessible : public QAccessibleInterface, public QAccessibleValueInterface {
public:
    ListRowAccessible(const ListAccessible* list, int row) : list(list), row(row) {}

    bool isValid() const override { return list->isValid() && row < list->childCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list->window(); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(list->object());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return list->rowText(row);
            case QAccessible::Value:
                return QString::number(list->rowValue(row)) + QLatin1Char('%');
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return list->rowRect(row); }
    QAccessible::Role role() const override { return QAccessible::ProgressBar; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : nullptr;
    }

    QVariant currentValue() const override { return list->rowValue(row); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return fullPercent; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // Not owned. The list's interface deletes its row interfaces in its destructor, so this
    // pointer stays good for as long as a row uses it.
    const ListAccessible* list;
    int row;
};

}  // namespace

ListAccessible::ListAccessible(CXListCtrl* list, RowWords words)
    : QAccessibleWidget(list, QAccessible::List), words(std::move(words)) {
    for (int row = 0; row < childCount(); ++row) {
        told.emplace_back(rowText(row), rowValue(row));
    }
}

ListAccessible::~ListAccessible() {
    // Registering a row handed its interface to Qt's cache, which keeps it until it is deleted by
    // id. The rows point back to this object, so they must go with it.
    for (QAccessible::Id id : rowIds) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

CXListCtrl* ListAccessible::listCtrl() const {
    return static_cast<CXListCtrl*>(widget());
}

int ListAccessible::childCount() const {
    return listCtrl()->RowCount();
}

QAccessibleInterface* ListAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    // Ids are added from row 0 upwards without gaps, so that a position in rowIds is the row
    // number. If row 2 is asked for first, rows 0, 1 and 2 are registered; a later request for row
    // 1 finds the one already there.
    while (static_cast<int>(rowIds.size()) <= index) {
        rowIds.push_back(QAccessible::registerAccessibleInterface(
            new ListRowAccessible(this, static_cast<int>(rowIds.size()))));
    }
    return QAccessible::accessibleInterface(rowIds[static_cast<std::size_t>(index)]);
}

int ListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Only rows already handed out by child() are searched; nothing is created here, and an
    // interface that is not one of them gives -1.
    for (std::size_t index = 0; index < rowIds.size(); ++index) {
        if (QAccessible::accessibleInterface(rowIds[index]) == child) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

QAccessibleInterface* ListAccessible::childAt(int x, int y) const {
    // The point is in screen coordinates, as rowRect is. Row rectangles leave out the grid line,
    // so a point on that line belongs to no row.
    for (int row = 0; row < childCount(); ++row) {
        if (rowRect(row).contains(x, y)) {
            return child(row);
        }
    }
    return nullptr;
}

QRect ListAccessible::rowRect(int row) const {
    const CXListCtrl* list = listCtrl();
    // Starts as a null rectangle, which a union ignores, so the first cell sets the bounds and the
    // others widen them.
    QRect cells;
    for (int column = 0; column < list->ColumnCount(); ++column) {
        cells |= list->CellRect(row, column);
    }
    // Cells are in client coordinates, one pixel in from the widget's corner.
    return QRect(list->mapToGlobal(cells.topLeft() + QPoint(1, 1)), cells.size());
}

void ListAccessible::setRowState(int row, const QString& state) {
    if (row < 0) {
        return;
    }
    while (rowStates.size() <= row) {
        rowStates.append(QString());
    }
    rowStates[row] = state;
}

// A row added after this interface was made has had nothing told of it.
void ListAccessible::tellRowChange(int row) {
    if (row < 0 || row >= childCount()) {
        return;
    }
    while (static_cast<int>(told.size()) <= row) {
        told.emplace_back();
    }
    const RowNews news = told[static_cast<std::size_t>(row)].Update(rowText(row), rowValue(row));
    if (news.line) {
        QAccessibleEvent event(listCtrl(), QAccessible::NameChanged);
        event.setChild(row);
        QAccessible::updateAccessibility(&event);
    }
    if (news.value) {
        QAccessibleValueChangeEvent event(listCtrl(), rowValue(row));
        event.setChild(row);
        QAccessible::updateAccessibility(&event);
    }
}

int ListAccessible::rowValue(int row) const {
    const ListCell* progress = listCtrl()->Cell(row, 2);
    if (progress == nullptr || !progress->isProgress) {
        return 0;
    }
    return std::clamp(progress->progressPercent, 0, fullPercent);
}

QString ListAccessible::rowText(int row) const {
    const CXListCtrl* list = listCtrl();
    QStringList parts;
    if (const ListCell* icon = list->Cell(row, 0);
        icon != nullptr && icon->imageIndex >= 0 && icon->imageIndex < words.imageNames.size()) {
        parts << words.imageNames[icon->imageIndex];
    }
    if (const QString revision = list->CellText(row, 1).trimmed(); !revision.isEmpty()) {
        parts << words.revisionWord + QLatin1Char(' ') + revision;
    }
    if (row < rowStates.size() && !rowStates[row].isEmpty()) {
        parts << rowStates[row];
    }
    const QString title = row < words.rowTitles.size() ? words.rowTitles[row] : QString();
    return title.isEmpty() ? parts.join(QStringLiteral(", "))
                           : title + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

}  // namespace list
