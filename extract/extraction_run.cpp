#include "extract/extraction_run.h"

#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "archivers/busy_guard.h"
#include "archivers/detect.h"
#include "extract/folder_placement.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/working_folder.h"

namespace zt {
namespace {

// Where the process's working folder is put around a library's call.
enum class Cwd { Unchanged, WorkFolder, ProgramFolder, BaseFolder };

struct ExtractRow {
  std::string_view kind;
  LibraryId id;
  std::string_view switches;
  bool extraSlash;  // the work folder reaches the library ending in two separators
  Cwd cwdDuring = Cwd::Unchanged;
  Cwd cwdAfter = Cwd::Unchanged;
};
constexpr ExtractRow kRows[] = {
    {"LZH", LibraryId::Unlha, "x ", false, Cwd::Unchanged, Cwd::BaseFolder},
    {"CAB", LibraryId::Cab, "-x ", false},
    {"ZIP", LibraryId::UnZip, "-x ", false},
    {"RAR", LibraryId::Unrar, "-x ", true},
    {"TAR", LibraryId::Tar, "-x ", true},
    {"ARJ", LibraryId::Unarj, "x -hk -jyc ", false, Cwd::WorkFolder, Cwd::ProgramFolder},
    {"GCA", LibraryId::UnGCA, "e -sx1 ", true},
    {"Yz1", LibraryId::Yz1, "x ", true},
    {"JACK", LibraryId::Jack, "-c ", true},
};

const ExtractRow *RowFor(const std::string &kind, const LibraryAvailability *availability) {
  for (const ExtractRow &row : kRows)
    if (row.kind == kind && (!availability || availability->has(row.id))) return &row;
  return nullptr;
}

// How a run ends: the lines shown or not, an unwritable base folder, or stopped by an error.
enum class Ending { Normal, Unwritable, Stopped };

// The base folder; "" when "Desktop" is on but there is no desktop folder to write to.
std::string BaseFolder(const Panel &panel) {
  if (!panel.option(PanelOption::Desktop)) return DeepestDroppedFolder();
  return DesktopOutputFolder();
}

// What became of one dropped file.
struct ArchiveOutcome {
  int result = 0;              // the library's answer; 0 when none was called
  bool libraryCalled = false;
  std::string outputFolder;    // with "Folder" on: the folder that holds the output
};

struct Run {
  explicit Run(ExtractionServices &services) : s(services), base(BaseFolder(services.panel)), cwd(services.programFolder) {}

  ExtractionServices &s;
  std::string base;  // the base folder, with '/'
  std::vector<char> output = std::vector<char>(kOutputBufferSize, '\0');
  WorkingFolderScope cwd;  // back to the program folder when the run ends
  bool anyFailure = false;

  void changeFolder(Cwd where, const std::string &work) const {
    switch (where) {
      case Cwd::Unchanged: return;
      case Cwd::WorkFolder: return WorkingFolderScope::changeTo(work);
      case Cwd::ProgramFolder: return WorkingFolderScope::changeTo(s.programFolder);
      case Cwd::BaseFolder: return WorkingFolderScope::changeTo(base);
    }
  }
};

// The kind, or nullopt for a file that cannot be read.
std::optional<std::string> KindOf(const std::string &path, const ExtractionServices &s) {
  try {
    return DetectArchiveKind(path, s.libs, s.availability);
  } catch (const FileReadError &) {
    return std::nullopt;
  }
}

// Hands one archive to its library. nullopt when the work folder cannot be made (the base is unwritable).
std::optional<ArchiveOutcome> Unpack(Run &run, const std::string &path, const ExtractRow &row) {
  ArchiveOutcome out;
  // A quote or a line break would end the quoted path early and let the name add switches or paths of its own
  // to the command line: such a file is not handed to the library at all.
  if (!IsQuotable(path) || !IsQuotable(run.base)) {
    out.result = -1;
    return out;
  }
  const auto work = ztExtractFolder1st(run.s.panel, run.base);
  if (!work) return std::nullopt;
  GuardNotBusy(run.s.libs, row.id);
  run.changeFolder(row.cwdDuring, *work);
  out.result = run.s.libs.command(row.id, run.s.panel.ownerWindowId(), ExtractionCommandLine(std::string(row.kind), path, *work),
                                  run.output.data(), kOutputBufferSize);
  run.changeFolder(row.cwdAfter, *work);
  out.libraryCalled = true;
  out.outputFolder = *work;
  return out;
}

// With "Folder" on: the work folder takes the archive's name, and a lone top folder is lifted when asked.
void PlaceOutput(Run &run, const std::string &path, ArchiveOutcome &out) {
  const Panel &panel = run.s.panel;
  // The base folder itself is never renamed, whatever the option says by now.
  if (!out.libraryCalled || !panel.option(PanelOption::Folder) || out.outputFolder == run.base) return;
  const std::string name = BaseNameOfPath(path);
  const std::string named = AddTrailingBackslash(run.base + UniqueFolderName(run.base, name));
  if (!RenameNoReplace(out.outputFolder, named)) return;  // the output stays in the work folder, not lost track of
  out.outputFolder = panel.option(PanelOption::DblFolder) ? ztExtractFolder2nd(named, run.base, name) : named;
}

// One dropped file, from detection to its line. false when the base folder turned out unwritable.
bool ExtractOne(Run &run, const std::string &path) {
  const ExtractionServices &s = run.s;
  const auto kind = KindOf(path, s);
  if (!kind) {
    s.window.addLine(ResultLine(path, "UnKnown", "失敗！"));  // it cannot be unpacked; the run goes on
    run.anyFailure = true;
    return true;
  }
  ArchiveOutcome out;
  if (const ExtractRow *row = RowFor(*kind, &s.availability)) {
    auto unpacked = Unpack(run, path, *row);
    if (!unpacked) return false;
    out = std::move(*unpacked);
  }
  PlaceOutput(run, path, out);
  if (out.result != 0) run.anyFailure = true;
  // The kind as it reads now; a file that read a moment ago keeps the kind it had.
  s.window.addLine(ResultLine(path, KindOf(path, s).value_or(*kind), out.result == 0 ? "OK" : "失敗！"));
  if (s.panel.option(PanelOption::FolderOpen) && out.libraryCalled && s.panel.option(PanelOption::Folder))
    s.opener.open(AddTrailingBackslash(out.outputFolder));
  return true;
}

// The one place a run that got past its checks ends.
void FinishRun(const ExtractionServices &s, Ending ending, bool anyFailure) {
  if (ending == Ending::Normal && (s.panel.option(PanelOption::ErrRep) || anyFailure)) {
    ShowOverPanel(s.window, s.panel);
    return;
  }
  if (ending == Ending::Unwritable) s.messages.critical(kUnwritableText, kExtractFailedTitle);
  s.window.unload();
  s.panel.setTopMostBand(s.panel.option(PanelOption::TopMost));
}

}  // namespace

std::string ExtractionCommandLine(const std::string &kind, const std::string &archive,
                                  const std::string &workFolder) {
  const ExtractRow *row = RowFor(kind, nullptr);
  if (!row) return "";
  return std::string(row->switches) + '"' + archive + "\" \"" + workFolder + (row->extraSlash ? "/" : "") + '"';
}


void RunExtraction(const DropData &drop, ExtractionServices s) {
  if (!drop.paths) {
    s.messages.critical(kNoFileListText, kNoFileListTitle);
    return;
  }
  s.window.hideWindow();
  s.window.setCaption("解凍結果");
  s.window.clear();
  CentreOver(s.window, s.panel);
  s.panel.setTopMostBand(false);
  droppedFiles = *drop.paths;

  Run run(s);
  if (run.base.empty() && s.panel.option(PanelOption::Desktop)) {
    s.messages.critical(kNoDesktopText, kExtractFailedTitle);  // while the panel is out of the topmost band
    s.window.unload();
    s.panel.setTopMostBand(s.panel.option(PanelOption::TopMost));
    return;
  }
  // Any other error in the loop (a folder operation or a library that throws) stops the run there, without a
  // message; the window stays unseen and the panel's z-order is restored, as for an unwritable folder.
  Ending ending = Ending::Normal;
  try {
    for (const std::string &path : droppedFiles) {
      if (!ExtractOne(run, path)) {
        ending = Ending::Unwritable;
        break;
      }
    }
  } catch (const std::exception &) {
    ending = Ending::Stopped;
  }
  FinishRun(s, ending, run.anyFailure);
}

}  // namespace zt
