// Positions and sizes are kept in twips (1/1440 inch, 15 per logical pixel); Qt works in pixels. This is the one
// conversion.
#pragma once

#include <cmath>

namespace zt {

inline constexpr double kTwipsPerPixel = 15.0;  // 1440 twips per inch at 96 logical dots per inch

[[nodiscard]] constexpr double PixelsToTwips(double pixels) { return pixels * kTwipsPerPixel; }
[[nodiscard]] constexpr double TwipsToPixels(double twips) { return twips / kTwipsPerPixel; }
// For Qt's integer geometry: 4050 -> 270, 7 -> 0.
[[nodiscard]] inline int TwipsToWholePixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

}  // namespace zt
