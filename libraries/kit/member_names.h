// Member names as the archive's creator wrote them, turned into UTF-8 names for the disk.
#pragma once

#include <string>
#include <string_view>

namespace zt::kit {

enum class NameOrigin {
  Auto,     // no charset said: valid UTF-8 is taken as UTF-8, anything else as code page 932
  Utf8,     // the archive says UTF-8 (ZIP flag, RAR 5, pax); bytes that are not valid UTF-8 are still saved
  AlreadyConverted,  // the reader converted already (libarchive with hdrcharset): only checked
};

struct DecodedName {
  std::string name;      // UTF-8, '/' separators
  bool escaped = false;  // some bytes had no sensible reading and were written as %XX
};

[[nodiscard]] bool IsValidUtf8(std::string_view bytes);

// DecodeMemberName("\x8a\xbf\x8e\x9a.txt") -> "漢字.txt"; DecodeMemberName("\x95\x5c/a") -> "表/a"
// DecodeMemberName("a\\b", Auto, true) -> "a/b" (backslashes split only after the CP932 conversion)
// DecodeMemberName("\xff\xfe.txt") -> "%FF%FE.txt", escaped; control characters (< 0x20, 0x7F) -> %XX too.
[[nodiscard]] DecodedName DecodeMemberName(std::string_view raw, NameOrigin origin = NameOrigin::Auto,
                                           bool dosSeparators = false);

// Code page 932 bytes -> UTF-8 through iconv; empty when the bytes are not valid CP932.
[[nodiscard]] std::string Cp932ToUtf8(std::string_view bytes, bool *ok);

}  // namespace zt::kit
