// One cell's record of the progress list: everything the list draws for a cell
// except its text, which the list keeps beside it. Every row with records holds
// one per column.
#pragma once

#include <QString>

#include "skin/color_ref.h"

// Colours the list uses whatever the skin.
inline constexpr ColorRef initialBarColor = 0x00C800;
inline constexpr ColorRef initialFillColor = 0xFFFFFF;
inline constexpr ColorRef selectedFillColor = 0xF5F5F5;
inline constexpr ColorRef selectedTextColor = 0x8C8C8C;
inline constexpr ColorRef frameOutlineColor = 0xC8C8C8;
inline constexpr ColorRef progressCaptionColor = 0x787878;

struct ListCell {
    int imageIndex = -1;         // into the list's image list; -1 for none
    bool imageCentered = false;  // a centred image replaces the cell's text
    ColorRef textColor = 0;      // text, or a progress cell's caption
    ColorRef fillColor = initialFillColor;
    ColorRef barColor = initialBarColor;
    bool isProgress = false;
    int progressPercent = 0;
    QString progressCaption;  // format of the caption; empty stands for "%d%%"
    bool showCaption = true;
};
