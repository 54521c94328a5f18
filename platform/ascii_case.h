// Settings sections and keys compare without regard to ASCII case: only A-Z fold, every other byte (UTF-8
// included) compares as it is.
#pragma once

#include <algorithm>
#include <string_view>

namespace zt {

// SameAsciiName("Main", "mAIN") == true; SameAsciiName("\xC3\x89", "\xC3\xA9") == false ("É", "é")
[[nodiscard]] inline bool SameAsciiName(std::string_view a, std::string_view b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace zt
