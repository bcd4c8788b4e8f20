// What assistive technology is to hear of a row that changed: its line
// whenever it differs from the line last told, its value only once it lies in
// another tenth (0-9, 10-19, ..., 100) than the value last told, so that a bar
// moving one percent at a time is heard about ten times, not a hundred.
#pragma once

#include <QString>

namespace list {

struct RowNews {
    bool line = false;
    bool value = false;
    bool operator==(const RowNews&) const = default;
};

class ToldRow {
public:
    // Nothing told yet: the first news tells both.
    ToldRow() = default;
    // What anyone could read of the row before its first change.
    ToldRow(const QString& line, int value);

    // The row reads line and value now: what of it is news, which is then
    // taken as told.
    RowNews Update(const QString& line, int value);

private:
    QString toldLine;
    int toldTenth = -1;
    bool known = false;
};

}  // namespace list
