// The stored colour values on the screen: an RGB value as it is, a system colour from the desktop's palette.
#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

namespace zt {

// 0x00BBGGRR or a system colour (top bit set) as a Qt colour; system colours come from the palette, so they
// follow the desktop's colour scheme: ResolveColour(0x000000FF, p) == red; ResolveColour(0x8000000F, p) ==
// p.color(QPalette::Button).
[[nodiscard]] QColor ResolveColour(int32_t value, const QPalette &palette);

}  // namespace zt
