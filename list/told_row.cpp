// The news of a row; see told_row.h.
#include "list/told_row.h"

namespace list {
namespace {

int tenthOf(int value) {
    return value / 10;
}

}  // namespace

ToldRow::ToldRow(const QString& line, int value)
    : toldLine(line), toldTenth(tenthOf(value)), known(true) {}

RowNews ToldRow::Update(const QString& line, int value) {
    const RowNews news{!known || line != toldLine, !known || tenthOf(value) != toldTenth};
    toldLine = line;
    toldTenth = tenthOf(value);
    known = true;
    return news;
}

}  // namespace list
