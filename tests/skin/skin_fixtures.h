// Skin files made by the tests themselves: bitmaps and icons of known sizes
// and colours, written into a folder's "skin" subfolder.
#pragma once

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>

#include "skin/global.h"
#include "skin/skin_dialog_look.h"

// One picture of an icon file.
struct IconPicture {
    int size;
    QRgb color;
};

// A bitmap of one colour, or of two halves (left/right when split across,
// top/bottom when split down) so that scaling shows whether it blends.
void WriteBitmap(const QString& path, QSize size, QRgb color);
void WriteSplitBitmap(const QString& path, QSize size, QRgb first, QRgb second, bool splitAcross);
// An icon file with one 32-bit picture per entry, fully opaque.
void WriteIcon(const QString& path, const QList<IconPicture>& pictures);

// The frame skin the dialog tests use: a consistent skin with distinct colours.
namespace fixture {
inline constexpr QSize captionCorner{30, 28};
inline constexpr QSize border{5, 2};      // side borders: 5 wide, split top/bottom
inline constexpr QSize bottomEdge{2, 6};  // bottom border: split left/right
inline constexpr QSize bottomCorner{5, 6};
inline constexpr QSize captionMiddle{2, 28};  // split left/right
inline constexpr int box = 18;

inline constexpr QRgb captionLeft = 0xFFC00000;
inline constexpr QRgb captionCenterA = 0xFF00C000;
inline constexpr QRgb captionCenterB = 0xFF008000;
inline constexpr QRgb captionRight = 0xFF0000C0;
inline constexpr QRgb frameLeftA = 0xFFC0C000;
inline constexpr QRgb frameLeftB = 0xFF808000;
inline constexpr QRgb frameLeftBottom = 0xFFC000C0;
inline constexpr QRgb frameBottomA = 0xFF00C0C0;
inline constexpr QRgb frameBottomB = 0xFF008080;
inline constexpr QRgb frameRightBottom = 0xFF804000;
inline constexpr QRgb frameRightA = 0xFF400080;
inline constexpr QRgb frameRightB = 0xFF200040;
inline constexpr QRgb activeIcon = 0xFFE07000;
inline constexpr QRgb inactiveIcon = 0xFF7000E0;

// The colour of box bitmap id (box_minimize .. box_exit_over).
QRgb BoxColor(SkinBitmapId id);

// Writes the whole skin into moduleFolder/skin.
void WriteFrameSkin(const QString& moduleFolder);

// The look of the skin written into moduleFolder/skin, with start-up's
// colours: white background, black active and 0xB2B2B2 inactive title.
skin::DialogLook LookOfFolder(const QString& moduleFolder);
// The look of the frame skin that WriteFrameSkin writes.
skin::DialogLook FrameSkinLook();

// The colour the composed frame shows in the middle of caption box slot
// (0 exit, 1 second, 2 third), for a frame of width windowWidth.
QRgb ShownBox(const QImage& frame, int slot, bool maximized);
}  // namespace fixture
