// Dialog units to pixels by the rule for a dialog's font: a horizontal unit
// is a quarter of the font's average letter width, a vertical unit an eighth
// of its height. The main window's layout is given in these units.
#pragma once

#include <QFont>
#include <QRect>

namespace app {

struct DialogBaseUnits {
    int averageWidth = 0;  // pixels per 4 horizontal units
    int height = 0;        // pixels per 8 vertical units

    int x(int units) const { return (units * averageWidth + 2) / 4; }
    int y(int units) const { return (units * height + 4) / 8; }
    QRect rect(int left, int top, int width, int height) const {
        return {x(left), y(top), x(width), y(height)};
    }
};

// The average of the widths of the 52 Latin letters, rounded, and the
// font's line height.
DialogBaseUnits measureDialogBaseUnits(const QFont& font);

// The dialog's own font, "Arial" 9 points at the screen's resolution, as
// fontconfig resolves the name.
QFont dialogFont();

}  // namespace app
