#include "extract/extraction_run.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <string_view>
#include <vector>

#include "archivers/busy_guard.h"
#include "archivers/detect.h"
#include "extract/folder_placement.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace zt {
namespace {

struct ExtractRow {
  std::string_view kind;
  LibraryId id;
  std::string_view switches;
  bool extraSlash;  // the work folder reaches the library ending in two separators
};
constexpr ExtractRow kRows[] = {
    {"LZH", LibraryId::Unlha, "x ", false},        {"CAB", LibraryId::Cab, "-x ", false},
    {"ZIP", LibraryId::UnZip, "-x ", false},       {"RAR", LibraryId::Unrar, "-x ", true},
    {"TAR", LibraryId::Tar, "-x ", true},          {"ARJ", LibraryId::Unarj, "x -hk -jyc ", false},
    {"GCA", LibraryId::UnGCA, "e -sx1 ", true},    {"Yz1", LibraryId::Yz1, "x ", true},
    {"JACK", LibraryId::Jack, "-c ", true},
};

const ExtractRow *RowFor(const std::string &kind, const LibraryAvailability &availability) {
  for (const ExtractRow &row : kRows)
    if (row.kind == kind && availability.has(row.id)) return &row;
  return nullptr;
}

const ExtractRow *RowFor(const std::string &kind) {
  for (const ExtractRow &row : kRows)
    if (row.kind == kind) return &row;
  return nullptr;
}

void ChangeFolder(const std::string &folder) { (void)::chdir(folder.c_str()); }

// The base folder; "" when "Desktop" is on but there is no desktop folder to write to.
std::string BaseFolder(const Panel &panel) {
  if (!panel.option(PanelOption::Desktop)) return DeepestDroppedFolder();
  const std::string desktop = DesktopFolder();
  // An empty value would become "/" and send every archive into the root folder.
  std::error_code ec;
  if (desktop.empty() || !std::filesystem::is_directory(desktop, ec)) return "";
  return AddTrailingBackslash(desktop);
}

}  // namespace

std::string ExtractionCommandLine(const std::string &kind, const std::string &archive,
                                  const std::string &workFolder) {
  const ExtractRow *row = RowFor(kind);
  if (!row) return "";
  return std::string(row->switches) + '"' + archive + "\" \"" + workFolder + (row->extraSlash ? "/" : "") + '"';
}

bool IsQuotable(const std::string &text) { return text.find_first_of("\"\r\n") == std::string::npos; }

void RunExtraction(const DropData &drop, ExtractionServices s) {
  if (!drop.paths) {
    Messages().critical(kNoFileListText, kNoFileListTitle);
    return;
  }
  s.window.hideWindow();
  s.window.setCaption("解凍結果");
  s.window.clear();
  CentreOver(s.window, s.panel);
  s.panel.setTopMostBand(false);

  bool anyFailure = false;
  std::vector<char> output(kOutputBufferSize, '\0');
  droppedFiles = *drop.paths;

  const std::string strArcDir = BaseFolder(s.panel);
  bool unwritable = false;
  if (strArcDir.empty() && s.panel.option(PanelOption::Desktop)) {
    Messages().critical(kNoDesktopText, kExtractFailedTitle);  // while the panel is out of the topmost band
    s.window.unload();
    s.panel.setTopMostBand(s.panel.option(PanelOption::TopMost));
    return;
  }

  // Any other error in the loop (a folder operation or a library that throws) stops the run there, without a
  // message; the window stays unseen and the panel's z-order is restored, as for an unwritable folder.
  bool stopped = false;
  try {
    for (const std::string &path : droppedFiles) {
      bool libraryCalled = false;
      int result = 0;
      std::string kind;
      try {
        kind = DetectArchiveKind(path, s.libs, s.availability);
      } catch (const FileReadError &) {
        // It cannot be unpacked; say so on its line and go on with the next file.
        s.window.addLine(ResultLine(path, "UnKnown", "失敗！"));
        anyFailure = true;
        continue;
      }
      std::string work;
      std::string strExDir;
      if (const ExtractRow *row = RowFor(kind, s.availability)) {
        if (!IsQuotable(path) || !IsQuotable(strArcDir)) {
          // A quote or a line break would end the quoted path early and let the name add switches or paths of
          // its own to the command line: such a file is not handed to the library at all.
          result = -1;
        } else {
          const auto made = ztExtractFolder1st(s.panel, strArcDir);
          if (!made) {
            unwritable = true;
            break;
          }
          work = *made;
          GuardNotBusy(s.libs, row->id);
          if (row->id == LibraryId::Unarj) ChangeFolder(work);
          result = s.libs.command(row->id, s.panel.ownerWindowId(), ExtractionCommandLine(kind, path, work),
                                  output.data(), kOutputBufferSize);
          if (row->id == LibraryId::Unarj) ChangeFolder(AppFolder());
          if (row->id == LibraryId::Unlha) ChangeFolder(strArcDir);
          libraryCalled = true;
        }
      }
      // work != strArcDir: the base folder itself is never renamed, whatever the option says by now.
      if (libraryCalled && s.panel.option(PanelOption::Folder) && work != strArcDir) {
        const std::string base = BaseNameOfPath(path);
        strExDir = AddTrailingBackslash(strArcDir + UniqueFolderName(strArcDir, base));
        if (!RenameNoReplace(work, strExDir)) {
          strExDir = work;  // the output stays in the work folder rather than being lost track of
        } else if (s.panel.option(PanelOption::DblFolder)) {
          strExDir = ztExtractFolder2nd(strExDir, strArcDir, base);
        }
      }
      if (result != 0) anyFailure = true;
      std::string kindNow = kind;
      try {
        kindNow = DetectArchiveKind(path, s.libs, s.availability);
      } catch (const FileReadError &) {
        // The file read a moment ago: keep the kind it had.
      }
      s.window.addLine(ResultLine(path, kindNow, result == 0 ? "OK" : "失敗！"));
      if (s.panel.option(PanelOption::FolderOpen) && libraryCalled && s.panel.option(PanelOption::Folder))
        s.opener.open(AddTrailingBackslash(strExDir));
    }
  } catch (const std::exception &) {
    stopped = true;
  }

  if (stopped) {
    s.window.unload();
  } else if (!unwritable) {
    if (s.panel.option(PanelOption::ErrRep) || anyFailure) {
      ShowOverPanel(s.window, s.panel);
      return;
    }
    s.window.unload();
  } else {
    Messages().critical(kUnwritableText, kExtractFailedTitle);
    s.window.unload();
  }
  s.panel.setTopMostBand(s.panel.option(PanelOption::TopMost));
}

}  // namespace zt
