// What a skinned dialog takes from the skin when it is made: the frame
// pieces, the caption boxes, the two caption icons and the colours. The
// program takes them from its skin store; a test can make its own.
#pragma once

#include <QImage>
#include <array>

#include "skin/color_ref.h"
#include "skin/global.h"

namespace skin {

// The skin store's bitmaps from caption_left to box_exit_over: the eight
// frame pieces, then the caption boxes plain, pressed ("on") and hovered ("over").
inline constexpr int dialogBitmapCount = static_cast<int>(SkinBitmapId::box_exit_over) + 1;

struct DialogLook {
    std::array<SkinBitmap, dialogBitmapCount> bitmaps;
    QImage activeIcon;    // the caption icon while the window is active, 24 pixels
    QImage inactiveIcon;  // and while it is not
    ColorRef backgroundColor = 0;
    ColorRef captionTextColor = 0;
    ColorRef inactiveCaptionTextColor = 0;

    // id is one of the dialog's bitmaps, caption_left to box_exit_over.
    const SkinBitmap& bitmap(SkinBitmapId id) const { return bitmaps[static_cast<int>(id)]; }
};

// The look the store holds now.
DialogLook dialogLookOf(const CGlobal& store);

}  // namespace skin
