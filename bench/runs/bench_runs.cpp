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
#include "run_timing.h"

namespace {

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
  zt::bench::TimedLibraries libs(real);
  zt::bench::QuietPanel panel(true);
  zt::bench::CountingWindow window;
  NoOpener opener;
  const auto t0 = zt::bench::Clock::now();
  if (mode == "test") zt::RunArchiveTest(zt::DropData{files}, panel, libs, availability, window);
  else zt::RunExtraction(zt::DropData{files}, {panel, libs, availability, window, opener, zt::Messages(), zt::AppFolder()});
  const double total = std::chrono::duration<double>(zt::bench::Clock::now() - t0).count();
  long failed = 0;
  for (const std::string &l : window.lines)
    if (l.find("異常！") != std::string::npos || l.find("失敗！") != std::string::npos) ++failed;
  std::printf("%s: %zu files, %zu lines (%ld failed), %.3f s total, %.3f s in %ld library calls, overhead %.3f s "
              "(%.2f%%)\n",
              mode.c_str(), files.size(), window.lines.size(), failed, total, libs.seconds, libs.calls,
              total - libs.seconds, total > 0 ? 100.0 * (total - libs.seconds) / total : 0.0);
  return 0;
}
