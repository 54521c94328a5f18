// Fitting a path into the result list's first column, counted in bytes of code page 932 so that the
// columns line up in a fixed-pitch Japanese font (a double-byte character is two columns wide).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zt {

// The bytes the text would take in code page 932: ASCII and half-width katakana 1, other characters of the
// code page 2; a character it cannot hold counts by its display width (East Asian wide 2, else 1).
// The text is UTF-8; a byte that is not part of valid UTF-8 counts 1.
// AnsiByteLength("C:/a.lzh") == 8; AnsiByteLength("資料") == 4; AnsiByteLength("ｱｲ") == 2.
[[nodiscard]] int AnsiByteLength(std::string_view text);

// Right-aligns a short text in w bytes with spaces on the left; shortens a long one from the left behind
// "...", never splitting a double-byte character (a fourth "." makes up a byte left over). The result is
// always exactly w bytes (w >= 3).
// FitToWidth("C:/a.lzh", 25) == 17 spaces + "C:/a.lzh";
// FitToWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 25) == "...EFGHIJKLMNOPQRSTUVWXYZ";
// FitToWidth("C:/データ/新しいフォルダ/資料.lzh", 25) == "....しいフォルダ/資料.lzh".
[[nodiscard]] std::string FitToWidth(std::string_view text, int16_t w);

// A path as the result list shows it: the raw bytes when they are valid UTF-8, with each invalid byte and
// each control character (CR, LF, TAB, ...) shown as "?", so that one file is one line of known width.
// Only for display: the path handed to libraries stays as the drop gave it.
[[nodiscard]] std::string DisplayPath(std::string_view path);

}  // namespace zt
