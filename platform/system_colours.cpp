#include "platform/system_colours.h"

#include "platform/colour_value.h"

namespace zt {
namespace {

// System-colour indices of stored colour values, each on the palette role that plays its part here.
QPalette::ColorRole RoleOfSystemColour(int index) {
  switch (index) {
    case 5: return QPalette::Base;             // window
    case 7: return QPalette::WindowText;       // menu text
    case 8: return QPalette::WindowText;       // window text
    case 9: return QPalette::HighlightedText;  // caption text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;          // button face
    case 16: return QPalette::Dark;            // button shadow
    case 17: return QPalette::PlaceholderText; // grey text
    case 18: return QPalette::ButtonText;
    case 19: return QPalette::Text;            // inactive caption text
    case 20: return QPalette::Light;           // button highlight
    case 21: return QPalette::Shadow;          // 3D dark shadow
    case 22: return QPalette::Midlight;        // 3D light
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 26: return QPalette::Link;            // hot-tracked item
    case 2: case 27: case 29: return QPalette::Highlight;  // active caption, its gradient, menu highlight
    case 3: case 28: return QPalette::Mid;     // inactive caption and its gradient
    case 6: return QPalette::Shadow;           // window frame
    case 1: case 12: return QPalette::Dark;    // desktop, MDI background
    default: return QPalette::Window;          // scroll bar, menu, borders, menu bar and the rest
  }
}

}  // namespace

QColor ResolveColour(int32_t value, const QPalette &palette) {
  const ColourValue c = DecodeColour(value);
  if (c.system) return palette.color(QPalette::Active, RoleOfSystemColour(c.index));
  return QColor(c.r, c.g, c.b);
}

}  // namespace zt
