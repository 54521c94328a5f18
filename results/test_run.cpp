#include "results/test_run.h"

#include <string_view>

#include "archivers/detect.h"
#include "platform/services.h"
#include "results/fit_to_width.h"

namespace zt {
namespace {

struct TestRow {
  std::string_view kind;
  LibraryId id;
  bool asksBusy;  // UnRar32 is checked without asking first
};
constexpr TestRow kTests[] = {
    {"RAR", LibraryId::Unrar, false}, {"CAB", LibraryId::Cab, true},   {"ZIP", LibraryId::UnZip, true},
    {"LZH", LibraryId::Unlha, true},  {"ARJ", LibraryId::Unarj, true}, {"TAR", LibraryId::Tar, true},
    {"Yz1", LibraryId::Yz1, true},
};

std::string Verdict(const std::string &kind, const std::string &path, ArchiverTable &libs,
                    const LibraryAvailability &availability) {
  if (kind == "GCA" || kind == "JACK") return "Skip";
  for (const TestRow &row : kTests) {
    if (kind != row.kind) continue;
    if (!availability.has(row.id)) return "Skip";
    // Here any non-zero answer means busy, and a busy library only leaves this file untested.
    if (row.asksBusy && libs.running(row.id) != 0) return "";
    return (libs.check(row.id, path, 2) & 0xFFFF) != 0 ? "正常" : "異常！";
  }
  return "";
}

}  // namespace

void RunArchiveTest(const DropData &drop, Panel &panel, ArchiverTable &libs,
                    const LibraryAvailability &availability, ResultWindow &window) {
  if (!drop.paths) {
    Messages().critical(kNoFileListText, kNoFileListTitle);
    return;
  }
  window.setCaption("検査結果");
  CentreOver(window, panel);
  window.clear();
  ShowOverPanel(window, panel);

  for (const std::string &path : *drop.paths) {
    std::string kind;
    try {
      kind = DetectArchiveKind(path, libs, availability);
    } catch (const FileReadError &) {
      // Unreadable: it cannot be sound, and the user must see that it was not tested.
      window.addLine(ResultLine(path, "UnKnown", "異常！"));
      continue;
    }
    if (kind == "Folder") continue;
    window.addLine(FitToWidth(DisplayPath(path), kPathColumnBytes));  // provisional, while the check runs
    const std::string v = Verdict(kind, path, libs, availability);
    window.removeLastLine();
    window.addLine(kind == "UnKnown" ? ResultLine(path, kind) : ResultLine(path, kind, v));
  }
}

}  // namespace zt
