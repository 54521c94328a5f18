// What the run drivers hand a run: the real libraries behind a clock, a panel and a result window nobody sees.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "archivers/library_table.h"
#include "platform/run_interfaces.h"
#include "results/result_window.h"

namespace zt::bench {

using Clock = std::chrono::steady_clock;

// Passes every call on and adds up the time the libraries took.
class TimedLibraries final : public zt::ArchiverTable {
 public:
  explicit TimedLibraries(zt::ArchiverTable &inner) : m_inner(inner) {}
  int version(zt::LibraryId id) override { return m_inner.version(id); }
  int running(zt::LibraryId id) override { return timed([&] { return m_inner.running(id); }); }
  int check(zt::LibraryId id, const std::string &p, int mode) override {
    return timed([&] { return m_inner.check(id, p, mode); });
  }
  int command(zt::LibraryId id, uintptr_t w, const std::string &line, char *out, uint32_t size) override {
    return timed([&] { return m_inner.command(id, w, line, out, size); });
  }
  double seconds = 0;
  long calls = 0;

 private:
  template <typename F>
  int timed(F f) {
    const auto t0 = Clock::now();
    const int r = f();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    ++calls;
    return r;
  }
  zt::ArchiverTable &m_inner;
};

// A panel that is never seen. With extraction's options: "Folder" and "解凍時重複フォルダ抑制" on.
class QuietPanel final : public zt::Panel {
 public:
  explicit QuietPanel(bool extractionOptions) : m_extractionOptions(extractionOptions) {}
  bool option(zt::PanelOption o) const override {
    return m_extractionOptions && (o == zt::PanelOption::Folder || o == zt::PanelOption::DblFolder);
  }
  void setOption(zt::PanelOption, bool) override {}
  int32_t colour(zt::PanelColour) const override { return 0; }
  void setColour(zt::PanelColour, int32_t) override {}
  zt::TwipRect outerRectTwips() const override { return {0, 0, 4050, 2400}; }
  void setLeft(double) override {}
  void setTop(double) override {}
  void setOuterWidth(double) override {}
  void setOuterHeight(double) override {}
  double screenWidth() const override { return 28800; }
  double screenHeight() const override { return 16200; }
  zt::TwipRect desktopArea() const override { return {0, 0, 28800, 16200}; }
  zt::TwipRect screenArea() const override { return {0, 0, 28800, 16200}; }
  bool loadWallpaper(const std::string &) override { return false; }
  void setLibraryTooltip(const std::string &) override {}
  void setTopMostBand(bool) override {}
  void setInputEnabled(bool) override {}
  uintptr_t ownerWindowId() const override { return 0; }
  void showPanel() override {}

 private:
  bool m_extractionOptions;
};

class CountingWindow final : public zt::ResultWindow {
 public:
  void hideWindow() override {}
  void setCaption(const std::string &) override {}
  void clear() override { lines.clear(); }
  void addLine(const std::string &l) override { lines.push_back(l); }
  void removeLastLine() override { lines.pop_back(); }
  zt::TwipRect outerRectTwips() const override { return {0, 0, 4820, 3600}; }
  void moveTo(double, double) override {}
  void showWindow() override {}
  void setTopMostBand(bool) override {}
  void unload() override {}
  std::vector<std::string> lines;
};

}  // namespace zt::bench
