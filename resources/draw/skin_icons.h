// The eight icons of the skin folder, each at 16, 24 and 32 pixels.
#pragma once

#include <QList>

#include "drawn_files.h"

// The sizes every skin icon file holds.
inline const QList<int> kSkinIconSizes = {16, 24, 32};

// skin.ico, skin_inactive.ico, ok.ico, close.ico, V.ico, A.ico,
// internet.ico and setting.ico, in the skin store's order; at scale 2 under
// their @2x names, each size drawn at twice its pixels.
QList<DrawnIcon> drawSkinIcons(int scale);
