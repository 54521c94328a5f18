#include "results/result_window.h"

#include "results/fit_to_width.h"

namespace zt {

void CentreOver(ResultWindow &window, const Panel &panel) {
  const TwipRect p = panel.outerRectTwips();
  const TwipRect w = window.outerRectTwips();
  window.moveTo(p.left + p.width / 2 - w.width / 2, p.top + p.height / 2 - w.height / 2);
}

void ShowOverPanel(ResultWindow &window, Panel &panel) {
  window.showWindow();
  panel.setInputEnabled(false);
  if (panel.option(PanelOption::TopMost)) {
    window.setTopMostBand(true);
    panel.setTopMostBand(false);
  }
}

std::string ResultLine(const std::string &path, const std::string &kind) {
  return FitToWidth(DisplayPath(path), kPathColumnBytes) + "     " + kind;
}

std::string ResultLine(const std::string &path, const std::string &kind, const std::string &verdict) {
  return ResultLine(path, kind) + "     " + verdict;
}

}  // namespace zt
