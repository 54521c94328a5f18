// Drives the test run and the extraction run on real files with the real libraries, timing the run as a
// whole and the time spent inside the libraries, so that the run's own overhead can be quoted.
//   zt_bench_runs test <file>...             the test run over the files (one drop)
//   zt_bench_runs extract <file>...          the extraction run, "Folder" and the lift on (one drop)
// Prints: files, total seconds, seconds inside library calls, overhead seconds and percent.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "archivers/loader.h"
#include "extract/extraction_run.h"
#include "results/test_run.h"

namespace {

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

class QuietPanel final : public zt::Panel {
 public:
  bool option(zt::PanelOption o) const override {
    return o == zt::PanelOption::Folder || o == zt::PanelOption::DblFolder;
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

class NoOpener final : public zt::FolderOpener {
 public:
  void open(const std::string &) override {}
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zt_bench_runs test|extract <file>...\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::vector<std::string> files(argv + 2, argv + argc);
  zt::SetAppFolder(ZT_PROGRAM_DIR "/");
  zt::LoadedLibraries real(zt::AppFolder());
  zt::LibraryAvailability availability;
  for (const zt::LibraryInfo &info : zt::kLibraries) availability.set(info.id, real.version(info.id) > 0);
  TimedLibraries libs(real);
  QuietPanel panel;
  CountingWindow window;
  NoOpener opener;
  const auto t0 = Clock::now();
  if (mode == "test") zt::RunArchiveTest(zt::DropData{files}, panel, libs, availability, window);
  else zt::RunExtraction(zt::DropData{files}, {panel, libs, availability, window, opener, zt::Messages(), zt::AppFolder()});
  const double total = std::chrono::duration<double>(Clock::now() - t0).count();
  long failed = 0;
  for (const std::string &l : window.lines)
    if (l.find("異常！") != std::string::npos || l.find("失敗！") != std::string::npos) ++failed;
  std::printf("%s: %zu files, %zu lines (%ld failed), %.3f s total, %.3f s in %ld library calls, overhead %.3f s "
              "(%.2f%%)\n",
              mode.c_str(), files.size(), window.lines.size(), failed, total, libs.seconds, libs.calls,
              total - libs.seconds, total > 0 ? 100.0 * (total - libs.seconds) / total : 0.0);
  return 0;
}
