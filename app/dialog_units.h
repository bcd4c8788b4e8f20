// Dialog units to pixels by the rule for a dialog's font: a horizontal unit
// is a quarter of the font's average letter width, a vertical unit an eighth
// of its height. The main window's layout is given in these units.
#pragma once

#include <QFont>
#include <QRect>

struct DialogBaseUnits {
    int averageWidth = 0;  // pixels per 4 horizontal units
    int height = 0;        // pixels per 8 vertical units

    int X(int units) const { return (units * averageWidth + 2) / 4; }
    int Y(int units) const { return (units * height + 4) / 8; }
    QRect Rect(int left, int top, int width, int height) const {
        return {X(left), Y(top), X(width), Y(height)};
    }
};

// The average of the widths of the 52 Latin letters, rounded, and the
// font's line height.
DialogBaseUnits MeasureDialogBaseUnits(const QFont& font);

// The dialog's own font, "Arial" 9 points at the screen's resolution, as
// fontconfig resolves the name.
QFont DialogFont();
