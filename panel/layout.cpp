#include "panel/layout.h"

#include <algorithm>

namespace zt {

namespace {

constexpr std::array<std::string_view, kPanelControlCount> kNames{
    "lbl1",    "lbl2",    "lbl3",   "shp1a",     "shp1b",      "shp2a",  "shp2b",  "shp3a",
    "shp3b",   "lblLogo", "chkTop", "chkFolder", "chkDesktop", "lblDll", "imgBack",
};

double NotNegative(double v) { return std::max(v, 0.0); }

}  // namespace

std::string_view ControlName(PanelControl c) { return kNames[static_cast<int>(c)]; }

PanelLayout InitialLayout() {
  PanelLayout l;
  using C = PanelControl;
  l[C::lbl1] = {50, 50, 1765, 1045};
  l[C::lbl2] = {1970, 50, 1765, 1045};
  l[C::lbl3] = {50, 1250, 1765, 1045};
  l[C::shp1a] = {0, 0, 1815, 1095};
  l[C::shp2a] = {1920, 0, 1815, 1095};
  l[C::shp3a] = {0, 1190, 1815, 1095};
  l[C::shp1b] = {15, 15, 1815, 1095};
  l[C::shp2b] = {1935, 15, 1815, 1095};
  l[C::shp3b] = {15, 1205, 1815, 1095};
  l[C::lblLogo] = {3000, 1200, 735, 375};
  l[C::chkTop] = {3000, 1560, 735, 255};
  l[C::chkFolder] = {3000, 1800, 735, 255};
  l[C::chkDesktop] = {3000, 2040, 735, 255};
  l[C::lblDll] = {2040, 2040, 855, 255};
  l[C::imgBack] = {0, 0, 3735, 2295};
  return l;
}

std::optional<PanelLayout> LayoutForClient(double w, double h) {
  if (h <= 100 || w <= 100) return std::nullopt;
  using C = PanelControl;
  PanelLayout l = InitialLayout();
  const double zoneW = NotNegative(w / 2 - 100), zoneH = NotNegative(h / 2 - 100);
  const double bevelW = NotNegative(w / 2 - 50), bevelH = NotNegative(h / 2 - 50);

  auto size = [&](C c, double width, double height) {
    l[c].width = width;
    l[c].height = height;
  };
  size(C::lbl1, zoneW, zoneH);
  size(C::lbl2, zoneW, zoneH);
  size(C::lbl3, zoneW, zoneH);
  for (C c : {C::shp1a, C::shp1b, C::shp2a, C::shp2b, C::shp3a, C::shp3b}) size(c, bevelW, bevelH);

  l[C::lbl2].left = w / 2 + 100;
  l[C::shp2a].left = w / 2 + 50;
  l[C::shp2b].left = w / 2 + 65;
  l[C::lbl3].top = h / 2 + 100;
  l[C::shp3a].top = h / 2 + 35;  // not +50: the third zone's bevel sits 15 twips higher than the second's
  l[C::shp3b].top = h / 2 + 50;

  l[C::lblLogo].left = w - 775;
  l[C::lblLogo].top = h - 1170;
  for (C c : {C::chkTop, C::chkFolder, C::chkDesktop}) l[c].left = w - 725;
  l[C::chkTop].top = h - 765;
  l[C::chkFolder].top = h - 510;
  l[C::chkDesktop].top = h - 255;
  l[C::lblDll].left = w - 1695;
  l[C::lblDll].top = h - 200;
  return l;
}

}  // namespace zt
