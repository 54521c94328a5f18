// The 32-bit colour values of the settings file: 0x00BBGGRR for an RGB colour; with the top bit set the
// low byte is a system-colour index (5 window, 8 window text, 15 button face, 18 button text).
#pragma once

#include <cstdint>

namespace zt {

struct ColourValue {
  bool system = false;  // true: `index` names a system colour; false: r, g, b
  int index = 0;
  int r = 0, g = 0, b = 0;
};

// DecodeColour(16711680) == {rgb 0,0,255}; DecodeColour(-2147483640) == {system 8}
[[nodiscard]] constexpr ColourValue DecodeColour(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  if (v & 0x80000000u) return {true, static_cast<int>(v & 0xFFu), 0, 0, 0};
  return {false, 0, static_cast<int>(v & 0xFFu), static_cast<int>((v >> 8) & 0xFFu), static_cast<int>((v >> 16) & 0xFFu)};
}

// EncodeRgb(0, 0, 255) == 0x00FF0000
[[nodiscard]] constexpr int32_t EncodeRgb(int r, int g, int b) {
  return static_cast<int32_t>((static_cast<uint32_t>(b & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8) |
                              static_cast<uint32_t>(r & 0xFF));
}

inline constexpr int32_t kSystemWindowText = static_cast<int32_t>(0x80000008u);
inline constexpr int32_t kSystemButtonText = static_cast<int32_t>(0x80000012u);
inline constexpr int32_t kSystemButtonFace = static_cast<int32_t>(0x8000000Fu);
inline constexpr int32_t kPureBlue = 0x00FF0000;

}  // namespace zt
