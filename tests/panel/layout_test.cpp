#include "panel/layout.h"

#include <gtest/gtest.h>

namespace zt {
namespace {

using C = PanelControl;

TEST(PanelLayout, InitialSizeFollowsTheFormulas) {
  auto l = LayoutForClient(3765, 2295);
  ASSERT_TRUE(l);
  struct Case { C c; ControlRect want; } cases[] = {
      {C::lbl1, {50, 50, 1782.5, 1047.5}},       {C::lbl2, {1982.5, 50, 1782.5, 1047.5}},
      {C::lbl3, {50, 1247.5, 1782.5, 1047.5}},   {C::shp1a, {0, 0, 1832.5, 1097.5}},
      {C::shp1b, {15, 15, 1832.5, 1097.5}},      {C::shp2a, {1932.5, 0, 1832.5, 1097.5}},
      {C::shp2b, {1947.5, 15, 1832.5, 1097.5}},  {C::shp3a, {0, 1182.5, 1832.5, 1097.5}},
      {C::shp3b, {15, 1197.5, 1832.5, 1097.5}},  {C::lblLogo, {2990, 1125, 735, 375}},
      {C::chkTop, {3040, 1530, 735, 255}},       {C::chkFolder, {3040, 1785, 735, 255}},
      {C::chkDesktop, {3040, 2040, 735, 255}},   {C::lblDll, {2070, 2095, 855, 255}},
      {C::imgBack, {0, 0, 3735, 2295}},
  };
  for (const auto &[c, want] : cases) EXPECT_EQ((*l)[c], want) << ControlName(c);
}

TEST(PanelLayout, TinyClientAreasMoveNothingAndSmallOnesClampAtZero) {
  struct Case { double w, h; bool moves; double zoneW, zoneH, bevelW, bevelH; } cases[] = {
      {100, 3000, false, 0, 0, 0, 0},  {3000, 100, false, 0, 0, 0, 0}, {50, 50, false, 0, 0, 0, 0},
      {0, 0, false, 0, 0, 0, 0},       {-30, 500, false, 0, 0, 0, 0},  {101, 101, true, 0, 0, 0.5, 0.5},
      {150, 3000, true, 0, 1400, 25, 1450}, {3000, 199, true, 1400, 0, 1450, 49.5},
      {200, 200, true, 0, 0, 50, 50},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &k = cases[i];
    auto l = LayoutForClient(k.w, k.h);
    ASSERT_EQ(l.has_value(), k.moves) << "case " << i;
    if (!l) continue;
    for (C c : {C::lbl1, C::lbl2, C::lbl3}) {
      EXPECT_EQ((*l)[c].width, k.zoneW) << "case " << i << " " << ControlName(c);
      EXPECT_EQ((*l)[c].height, k.zoneH) << "case " << i << " " << ControlName(c);
    }
    for (C c : {C::shp1a, C::shp1b, C::shp2a, C::shp2b, C::shp3a, C::shp3b}) {
      EXPECT_EQ((*l)[c].width, k.bevelW) << "case " << i << " " << ControlName(c);
      EXPECT_EQ((*l)[c].height, k.bevelH) << "case " << i << " " << ControlName(c);
    }
    for (const ControlRect &r : l->rects) EXPECT_TRUE(r.width >= 0 && r.height >= 0) << "case " << i;
  }
}

// Growing by (dw, dh): zones and bevels grow by half, the right and lower zones move by half,
// the corner controls move by the whole amount, nothing else changes.
TEST(PanelLayout, GrowingMovesEachControlByItsShare) {
  struct Case { double w, h, dw, dh; } cases[] = {
      {3765, 2295, 600, 0}, {3765, 2295, 0, 450}, {4000, 3000, 1001, -333}, {5000, 4000, -1500, -1500}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &k = cases[i];
    const PanelLayout a = *LayoutForClient(k.w, k.h), b = *LayoutForClient(k.w + k.dw, k.h + k.dh);
    for (std::size_t n = 0; n < kPanelControlCount; ++n) {
      const auto c = static_cast<C>(n);
      const ControlRect &ra = a[c], &rb = b[c];
      const bool zoneOrBevel = n <= static_cast<std::size_t>(C::shp3b);
      const bool right = c == C::lbl2 || c == C::shp2a || c == C::shp2b;
      const bool lower = c == C::lbl3 || c == C::shp3a || c == C::shp3b;
      const bool corner = c == C::lblLogo || c == C::chkTop || c == C::chkFolder || c == C::chkDesktop || c == C::lblDll;
      const double wantDl = right ? k.dw / 2 : corner ? k.dw : 0;
      const double wantDt = lower ? k.dh / 2 : corner ? k.dh : 0;
      const double wantDw = zoneOrBevel ? k.dw / 2 : 0, wantDh = zoneOrBevel ? k.dh / 2 : 0;
      EXPECT_DOUBLE_EQ(rb.left - ra.left, wantDl) << "case " << i << " " << ControlName(c);
      EXPECT_DOUBLE_EQ(rb.top - ra.top, wantDt) << "case " << i << " " << ControlName(c);
      EXPECT_DOUBLE_EQ(rb.width - ra.width, wantDw) << "case " << i << " " << ControlName(c);
      EXPECT_DOUBLE_EQ(rb.height - ra.height, wantDh) << "case " << i << " " << ControlName(c);
    }
  }
}

}  // namespace
}  // namespace zt
