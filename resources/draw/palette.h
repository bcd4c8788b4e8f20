// The colours shared by the pictures, the icons and the skin, so that the
// window reads as one design: slate text, a light blue-grey frame, a blue
// accent, and the usual green for "go" and red for "stop".
#pragma once

#include <QColor>

namespace palette {

inline const QColor kText{0x2B, 0x34, 0x40};
inline const QColor kDisabled{0xA8, 0xAE, 0xB5};
inline const QColor kAccent{0x2F, 0x6D, 0xB5};
inline const QColor kAccentDark{0x1D, 0x4A, 0x82};
inline const QColor kAccentLight{0x6F, 0xA8, 0xE8};
inline const QColor kGreen{0x2E, 0xA0, 0x43};
inline const QColor kGreenDark{0x1F, 0x7A, 0x31};
inline const QColor kRed{0xD9, 0x3A, 0x30};
inline const QColor kRedDark{0xA8, 0x28, 0x20};
inline const QColor kLine{0xB8, 0xC4, 0xD2};

// Window frame.
inline const QColor kFrameOutline{0x51, 0x66, 0x7F};
inline const QColor kFrameHighlight{0xFB, 0xFD, 0xFF};
inline const QColor kCaptionTop{0xEE, 0xF3, 0xF9};
inline const QColor kCaptionBottom{0xC9, 0xD6, 0xE6};  // also the border colour
inline const QColor kFrameInnerLine{0x9C, 0xAF, 0xC7};

// Device body.
inline const QColor kBodyLight{0x4A, 0x54, 0x62};
inline const QColor kBodyDark{0x1E, 0x24, 0x2C};
inline const QColor kScreen{0x0C, 0x18, 0x2A};
inline const QColor kScreenGlow{0x4F, 0xD1, 0xF5};
inline const QColor kAmber{0xFF, 0xB3, 0x2E};

}  // namespace palette
