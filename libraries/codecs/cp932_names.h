// Names for Japanese Windows: UTF-8 turned into code page 932, only when nothing is lost on the way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zt::codecs {

// The CP932 bytes of a UTF-8 name whose every character exists in code page 932 and converts back to
// itself; nullopt otherwise (a character outside CP932, bytes that are not UTF-8).
// Utf8ToCp932Exact("漢字.txt") == "\x8a\xbf\x8e\x9a.txt"; Utf8ToCp932Exact("表") == "\x95\x5c";
// Utf8ToCp932Exact("😀.txt") == nullopt; Utf8ToCp932Exact("a.txt") == "a.txt".
[[nodiscard]] std::optional<std::string> Utf8ToCp932Exact(std::string_view utf8);

[[nodiscard]] bool IsAscii(std::string_view bytes);
// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
[[nodiscard]] bool IsValidUtf8(std::string_view bytes);

// The UTF-16LE bytes of a UTF-8 name; nullopt when the bytes are not UTF-8.
// Utf8ToUtf16le("a表") == "a\0\x68\x88"; Utf8ToUtf16le("😀") == "\x3d\xd8\x00\xde" (a surrogate pair).
[[nodiscard]] std::optional<std::string> Utf8ToUtf16le(std::string_view utf8);

}  // namespace zt::codecs
