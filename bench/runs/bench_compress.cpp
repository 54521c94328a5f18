// Drives the compression run on real files with the real libraries, timing the run as a whole and the time
// spent inside the libraries, so that the run's own work (the response file, the name checks, the rename, the
// result line) can be quoted apart from the packing.
//   zt_bench_compress <format> <name> <item>...    e.g. zt_bench_compress "Tar(gzip)" pkg /w/tree/pkg
// The archive is made beside the items; the caller removes it before the next run.
// Prints: items, total seconds, seconds inside library calls, overhead seconds and percent, and the result line.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "archivers/loader.h"
#include "compress/compression_run.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "run_timing.h"

namespace {

class ChosenDialog final : public zt::CompressionDialog {
 public:
  ChosenDialog(std::string format, std::string name) : m_format(std::move(format)), m_name(std::move(name)) {}
  std::string formatText() const override { return m_format; }
  std::string archiveNameText() const override { return m_name; }
  bool archiveNameEnabled() const override { return true; }
  bool splitChecked() const override { return false; }
  bool deleteAfterSplitChecked() const override { return false; }
  std::string splitSizeText() const override { return "1423"; }
  uintptr_t ownerWindowId() const override { return 0; }
  void unload() override {}

 private:
  std::string m_format, m_name;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: zt_bench_compress <format> <name> <item>...\n");
    return 2;
  }
  zt::SetAppFolder(ZT_PROGRAM_DIR "/");
  zt::LoadedLibraries real(zt::AppFolder());
  zt::LibraryAvailability availability;
  for (const zt::LibraryInfo &info : zt::kLibraries) availability.set(info.id, real.version(info.id) > 0);
  zt::bench::TimedLibraries libs(real);
  zt::bench::QuietPanel panel(false);
  zt::bench::CountingWindow window;
  ChosenDialog dialog(argv[1], argv[2]);
  zt::droppedFiles.assign(argv + 3, argv + argc);
  const auto t0 = zt::bench::Clock::now();
  const zt::CompressionEnd end = zt::RunCompression({panel, libs, availability, window, dialog, zt::Messages(), zt::AppFolder()});
  const double total = std::chrono::duration<double>(zt::bench::Clock::now() - t0).count();
  if (end != zt::CompressionEnd::Finished || window.lines.size() != 1) {
    std::fprintf(stderr, "the run made nothing (the name is taken, or no desktop folder)\n");
    return 1;
  }
  const std::string &line = window.lines.front();
  std::printf("compress %s: %zu items, %.3f s total, %.3f s in %ld library calls, overhead %.4f s (%.2f%%)\n   %s\n",
              argv[1], zt::droppedFiles.size(), total, libs.seconds, libs.calls, total - libs.seconds,
              total > 0 ? 100.0 * (total - libs.seconds) / total : 0.0, line.c_str());
  return line.ends_with("OK") ? 0 : 1;
}
