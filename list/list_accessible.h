// What assistive technology learns of the progress list: a list whose items
// are its rows, each a progress bar read as one line of text and a value.
// The line holds the row's title, what its icon means, the text of its second
// cell and the row's state in words, as in "Camera database: file found,
// revision 0412, erasing"; the value is the percent of its progress cell
// (0 to 100). The list knows neither the rows' titles, the icons' meanings
// nor the rows' states; whoever fills the list gives them.
#pragma once

#include <QAccessibleWidget>
#include <QStringList>
#include <vector>

#include "list/told_row.h"

class CXListCtrl;

namespace list {

struct RowWords {
    QStringList rowTitles;   // by row
    QStringList imageNames;  // by image index of the row's first cell
    QString revisionWord;    // before the second cell's text
};

class ListAccessible : public QAccessibleWidget {
public:
    ListAccessible(CXListCtrl* list, RowWords words);
    ~ListAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // The row's state in words, such as "erasing", last in its line; empty
    // for none.
    void setRowState(int row, const QString& state);

    // Tells assistive technology what changed in the row since it last told:
    // its line at once, its value only once it has reached another tenth
    // (10 %, 20 %, ...), so that a screen reader hears a moving bar about ten
    // times, not at every percent.
    void tellRowChange(int row);

    // The one line a row is read as, and its value.
    QString rowText(int row) const;
    int rowValue(int row) const;
    QRect rowRect(int row) const;
    CXListCtrl* listCtrl() const;

private:
    RowWords words;
    QStringList rowStates;
    std::vector<ToldRow> told;
    // One interface per row, made when first asked for and kept, since
    // assistive technology tells items apart by their interface.
    mutable std::vector<QAccessible::Id> rowIds;
};

}  // namespace list
