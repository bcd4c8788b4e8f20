// What assistive technology learns of the progress list: a list whose items
// are its rows, each read as one line of text: the row's title, what its
// icon means, the text of its second cell and the caption of its progress
// cell, as in "Camera database: file found, revision 0412, 46%". The list
// knows neither the rows' titles nor the icons' meanings; whoever fills the
// list gives them.
#pragma once

#include <QAccessibleWidget>
#include <QStringList>
#include <vector>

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

    // The one line a row is read as.
    QString rowText(int row) const;
    QRect rowRect(int row) const;
    CXListCtrl* listCtrl() const;

private:
    RowWords words;
    // One interface per row, made when first asked for and kept, since
    // assistive technology tells items apart by their interface.
    mutable std::vector<QAccessible::Id> rowIds;
};

}  // namespace list
