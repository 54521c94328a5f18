// Where every control of the panel goes for a given client size. Pure arithmetic in twips: the widgets
// convert to pixels only when they place the controls.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zt {

enum class PanelControl : int {
  lbl1, lbl2, lbl3,
  shp1a, shp1b, shp2a, shp2b, shp3a, shp3b,
  lblLogo, chkTop, chkFolder, chkDesktop, lblDll, imgBack,
};
inline constexpr std::size_t kPanelControlCount = 15;

struct ControlRect {
  double left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const ControlRect &, const ControlRect &) = default;
};

struct PanelLayout {
  std::array<ControlRect, kPanelControlCount> rects{};
  [[nodiscard]] const ControlRect &operator[](PanelControl c) const { return rects[static_cast<int>(c)]; }
  [[nodiscard]] ControlRect &operator[](PanelControl c) { return rects[static_cast<int>(c)]; }
  friend bool operator==(const PanelLayout &, const PanelLayout &) = default;
};

// The controls' object names (what findChild and the tests use), e.g. ControlName(PanelControl::shp2b) == "shp2b".
[[nodiscard]] std::string_view ControlName(PanelControl c);

// The initial client area, and the controls as first laid out in it.
inline constexpr double kInitialClientWidth = 3765;
inline constexpr double kInitialClientHeight = 2295;
[[nodiscard]] PanelLayout InitialLayout();

// The layout for a client area of w x h twips. nullopt when w <= 100 or h <= 100: nothing moves then.
// Between 100 and 200 the zone formulas go negative; such sizes are clamped at 0.
// LayoutForClient(3765, 2295)->lbl2 == {1982.5, 50, 1782.5, 1047.5}
[[nodiscard]] std::optional<PanelLayout> LayoutForClient(double w, double h);

}  // namespace zt
