// The shared result window as the runs see it. frmChk implements it; tests pass a recording fake.
#pragma once

#include <string>

#include "platform/run_interfaces.h"

namespace zt {

class ResultWindow {
 public:
  virtual ~ResultWindow() = default;
  virtual void hideWindow() = 0;
  virtual void setCaption(const std::string &caption) = 0;
  virtual void clear() = 0;
  virtual void addLine(const std::string &line) = 0;  // UTF-8
  virtual void removeLastLine() = 0;
  // Outer frame in twips; moveTo places the outer frame's top left corner.
  [[nodiscard]] virtual TwipRect outerRectTwips() const = 0;
  virtual void moveTo(double leftTwips, double topTwips) = 0;
  virtual void showWindow() = 0;  // returns at once; the window stays open
  virtual void setTopMostBand(bool above) = 0;
  // Closes the window and discards its lines; then re-applies the panel's always-on-top state from its
  // "TopMost" option and enables the panel. The close button and the close box do the same.
  virtual void unload() = 0;
};

// Centres the window over the panel by outer sizes: top = panel top + panel height / 2 - window height / 2,
// likewise for left, in floating point.
void CentreOver(ResultWindow &window, const Panel &panel);

// After a run's lines: show the window, disable the panel, and when "TopMost" is on move the window into
// the topmost band and the panel out of it.
void ShowOverPanel(ResultWindow &window, Panel &panel);

// What a run writes into the list: the path fitted into 25 bytes, five spaces, the kind, and, when given,
// five spaces and the verdict. The kind column always starts at the 31st byte.
inline constexpr int16_t kPathColumnBytes = 25;
[[nodiscard]] std::string ResultLine(const std::string &path, const std::string &kind);
[[nodiscard]] std::string ResultLine(const std::string &path, const std::string &kind, const std::string &verdict);

}  // namespace zt
