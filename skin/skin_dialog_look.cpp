// Copies a skinned dialog's look out of the skin store.
#include "skin/skin_dialog_look.h"

namespace skin {

DialogLook dialogLookOf(const CGlobal& store) {
    DialogLook look;
    for (int id = 0; id < dialogBitmapCount; ++id) {
        look.bitmaps[id] = store.Bitmap(static_cast<SkinBitmapId>(id));
    }
    look.activeIcon = store.Icon(SkinIconId::skin, SkinIconSize::px24);
    look.inactiveIcon = store.Icon(SkinIconId::skinInactive, SkinIconSize::px24);
    look.backgroundColor = store.backgroundColor;
    look.captionTextColor = store.captionTextColor;
    look.inactiveCaptionTextColor = store.inactiveCaptionTextColor;
    return look;
}

}  // namespace skin
