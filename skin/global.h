// The skin store: the bitmaps, icons, fonts and colours that give the
// program's windows their look. Start-up fills it once from the skin folder
// beside the executable; afterwards the windows only read it.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <array>
#include <optional>

#include "skin/color_ref.h"

class QWidget;

// The skin store's tables are indexed by these scoped enums, so that their
// entry names (the skin files' names) stay out of the global namespace.

// Indices of the bitmap table.
enum class SkinBitmapId : int {
    caption_left,
    caption_center,
    caption_right,
    frame_left,
    frame_leftbottom,
    frame_bottom,
    frame_rightbottom,
    frame_right,
    box_minimize,
    box_maximize,
    box_restore,
    box_exit,
    box_minimize_on,
    box_maximize_on,
    box_restore_on,
    box_exit_on,
    box_minimize_over,
    box_maximize_over,
    box_restore_over,
    box_exit_over,
    btn_base,
    list_header_shadow,
    list_header_division,
};
inline constexpr int skinBitmapCount = static_cast<int>(SkinBitmapId::list_header_division) + 1;

// Indices of the icon table, in file order: skin.ico, skin_inactive.ico,
// ok.ico, close.ico, V.ico, A.ico, internet.ico, setting.ico.
enum class SkinIconId : int { skin, skinInactive, ok, close, v, a, internet, setting };
inline constexpr int skinIconCount = static_cast<int>(SkinIconId::setting) + 1;

// Each icon is held at these three sizes, in pixels.
enum class SkinIconSize : int { px16, px24, px32 };
inline constexpr int skinIconSizeCount = static_cast<int>(SkinIconSize::px32) + 1;

// Font slots. A slot is an index: a value from outside the list is refused.
enum class SkinFontSlot : unsigned { headerFont, listFont, largeBoldFont };
inline constexpr unsigned skinFontCount = static_cast<unsigned>(SkinFontSlot::largeBoldFont) + 1;

struct SkinBitmap {
    // Null when the file was missing or unreadable. On a screen of twice the
    // density it may be the file's @2x twin, marked with pixel ratio 2.
    QImage image;
    int width = 0;  // of the file itself, in the window's pixels
    int height = 0;
};

class CGlobal {
public:
    CGlobal() = default;
    virtual ~CGlobal();
    CGlobal(const CGlobal&) = delete;
    CGlobal& operator=(const CGlobal&) = delete;

    // The folder of the running executable, symbolic links resolved.
    static QString GetModuleFolder();

    // Read the skin files from the "skin" folder inside moduleFolder; the
    // overloads without it read the one beside the executable. A missing or
    // unreadable file leaves an empty entry of size 0.
    //
    // With a pixel ratio above 1 (by default the application's, that of its
    // densest screen), a file's @2x twin (name@2x.bmp, name@2x.ico) is taken
    // where it is readable and holds the file's picture at exactly twice its
    // pixels; it is marked with pixel ratio 2 and shows at the same size.
    // Without a readable file of its own, a twin is not used.
    void LoadBitmaps();
    void LoadBitmaps(const QString& moduleFolder);
    void LoadBitmaps(const QString& moduleFolder, qreal pixelRatio);
    void LoadIcons();
    void LoadIcons(const QString& moduleFolder);
    void LoadIcons(const QString& moduleFolder, qreal pixelRatio);

    // The slot's new font, or null when refused (slot out of range or no main
    // window registered yet). The font's character height, not its cell, is
    // points x the screen's logical vertical dpi / 72 pixels, rounded.
    const QFont* MakeFont(bool bold, SkinFontSlot slot, const QString& face, int points);

    void ReleaseBitmaps();
    void ReleaseFonts();
    void ReleaseIcons();

    // Start-up registers its main window before the fonts are made; fonts are
    // sized for the screen that window is on.
    void SetMainWindow(QWidget* window) { mainWindow = window; }

    const SkinBitmap& Bitmap(SkinBitmapId id) const { return bitmaps[static_cast<int>(id)]; }
    const QImage& Icon(SkinIconId id, SkinIconSize size) const {
        return icons[static_cast<int>(id)][static_cast<int>(size)];
    }
    const QFont* Font(SkinFontSlot slot) const;

    ColorRef backgroundColor = 0;
    ColorRef captionTextColor = 0;
    ColorRef inactiveCaptionTextColor = 0;
    ColorRef listBorderColor = 0;

private:
    std::array<std::optional<QFont>, skinFontCount> fonts;
    std::array<SkinBitmap, skinBitmapCount> bitmaps;
    std::array<std::array<QImage, skinIconSizeCount>, skinIconCount> icons;
    QWidget* mainWindow = nullptr;
};

extern CGlobal theSkin;
