// The program's two Japanese fonts: "ＭＳ Ｐゴシック" and "ＭＳ ゴシック" where installed, else the nearest
// Debian fonts (IPAPGothic / IPAGothic, Noto CJK JP).
#pragma once

#include <QFont>

namespace zt {

// Proportional, for captions, buttons and labels.
[[nodiscard]] QFont JapaneseProportionalFont(double pointSize);
// Fixed pitch, for lists whose columns must line up: IPAGothic's half-width and full-width glyphs are 1:2,
// so a line's bytes in code page 932 are its columns.
[[nodiscard]] QFont JapaneseFixedPitchFont(double pointSize);

}  // namespace zt
