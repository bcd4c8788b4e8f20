// Colours as the program states them: 32-bit 0x00BBGGRR values, red in the low
// byte. Converted to Qt's colours only where something is drawn.
#pragma once

#include <QColor>
#include <cstdint>

using ColorRef = std::uint32_t;

inline QColor toQColor(ColorRef color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

inline ColorRef toColorRef(const QColor& color) {
    return static_cast<ColorRef>(color.red()) | (static_cast<ColorRef>(color.green()) << 8) |
           (static_cast<ColorRef>(color.blue()) << 16);
}
