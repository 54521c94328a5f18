#include "compress/compression_run.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "archivers/busy_guard.h"
#include "compress/format_table.h"
#include "compress/response_file.h"
#include "platform/file_attributes.h"
#include "platform/folders.h"
#include "platform/services.h"
#include "platform/shell_files.h"
#include "platform/working_folder.h"

namespace zt {
namespace {

constexpr uint32_t kOutputSize = 65535;

std::string Trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A name the archive can have in the output folder: one name, not a path, and one the splitter's command
// line can carry.
bool UsableArchiveName(const std::string &name) {
  return IsQuotable(name) && name.find('/') == std::string::npos;
}

// A size the splitter's command line carries as one switch.
bool UsableSplitSize(const std::string &size) { return size.find_first_of("\" \t\r\n") == std::string::npos; }

// The folder for the run's response file.
std::string ResponseFolder() { return SettingsFolder(); }

// Removes a file the run made; never a folder, and nothing when the name holds something else.
void RemoveOwnFile(const std::string &path) {
  if (IsRegularFile(path)) (void)::unlink(path.c_str());
}

}  // namespace

std::string UniqueTempName(const std::string &folder) {
  for (int i = 0; i <= 9999; ++i) {
    const std::string stem = "~zt" + (i == 0 ? std::string() : std::to_string(i));
    if (!IsTaken(folder + stem + ".tmp") && !IsTaken(folder + stem + ".cab") && !IsTaken(folder + stem + ".exe"))
      return stem + ".tmp";
  }
  return "";
}

CompressionEnd RunCompression(CompressionServices s) {
  std::vector<char> output(kOutputSize, '\0');
  const std::string typed = s.dialog.archiveNameText();
  if (s.dialog.archiveNameEnabled() && Trimmed(typed).empty()) return CompressionEnd::DialogOpen;

  const std::string listText = s.dialog.formatText();
  const CompressionFormat *format = FormatOfListText(listText);
  const bool splitOnly = listText == kSplitOnlyText;
  std::string archiveName = format ? WithExtension(typed, *format) : typed;

  // Every item is listed as a path below this folder, also when the items come from several folders.
  const std::string sourceFolder = CommonFolderOf(droppedFiles);
  std::string outputFolder = sourceFolder;
  if (s.panel.option(PanelOption::Desktop)) {
    outputFolder = DesktopOutputFolder();
    if (outputFolder.empty()) {
      s.messages.critical(kNoDesktopText, kCompressFailedTitle);
      return CompressionEnd::DialogOpen;
    }
  }
  const std::string tempName = UniqueTempName(outputFolder);

  if (!splitOnly) {
    if (!UsableArchiveName(archiveName)) {
      s.messages.critical("「" + archiveName + "」はファイル名に使えない文字を含んでいます。", kNameUnusableTitle);
      return CompressionEnd::DialogOpen;
    }
    // Anything under the name stops the run, a folder or a hidden file too: the archive never replaces it.
    if (IsTaken(outputFolder + archiveName)) {
      s.messages.critical("「" + archiveName + "」は既に存在しています。", kNameUnusableTitle);
      return CompressionEnd::DialogOpen;
    }
  }

  // A failure of the run's own steps; the libraries' results are in resultCode and callFailed.
  bool runFailed = false;
  std::optional<ResponseFile> response;
  if (format) {
    if (!tempName.empty() && IsQuotable(outputFolder)) {
      response = ResponseFile::Create(ResponseFolder(), ResponseText(format->form == PackForm::Lha,
                                                                     outputFolder + tempName, droppedFiles,
                                                                     sourceFolder));
    }
    // A library that is not there is never called (the dialog does not offer its formats).
    runFailed = !response || !IsQuotable(response->path()) || !s.availability.has(format->library);
  }
  const auto removeResponse = [&response] {
    if (response) response->remove();
  };

  WorkingFolderScope workingFolder(s.programFolder);
  WorkingFolderScope::changeTo(sourceFolder);  // the response file's entries are relative to it

  s.window.hideWindow();
  s.window.setCaption("圧縮結果");
  s.window.clear();
  CentreOver(s.window, s.panel);

  int resultCode = 0;
  bool callFailed = false;
  const auto call = [&](LibraryId id, uintptr_t owner, const std::string &line) {
    resultCode = s.libs.command(id, owner, line, output.data(), kOutputSize);
    if (resultCode != 0) callFailed = true;
  };

  std::string formatLabel;
  bool archiveMade = false;  // an archive this run made is now under archiveName in the output folder
  bool maySplit = false;
  if (format) {
    formatLabel = format->label;
    if (!runFailed) {
      GuardNotBusy(s.libs, format->library, removeResponse);
      call(format->library, s.dialog.ownerWindowId(),
           ArchiveCommandLine(*format, outputFolder, tempName, response->path()));
      if (resultCode == 0) {
        const std::string archiveFile = ArchiveFileName(*format, tempName);
        if (format->selfExtract == SelfExtract::None) {
          archiveMade = ShellRename(outputFolder + archiveFile, outputFolder + archiveName);
        } else {
          GuardNotBusy(s.libs, format->library, removeResponse);
          WorkingFolderScope::changeTo(outputFolder);
          call(format->library, s.dialog.ownerWindowId(), SelfExtractCommandLine(*format, outputFolder, tempName));
          const bool renamed = ShellRename(outputFolder + StripExtension(archiveFile) + ".exe", outputFolder + archiveName);
          archiveMade = renamed && resultCode == 0;
          if (resultCode == 0 && !renamed) runFailed = true;
          RemoveOwnFile(outputFolder + archiveFile);
        }
        // A name taken since it was checked keeps the archive under its temporary name rather than replace.
        if (format->selfExtract == SelfExtract::None && !archiveMade) runFailed = true;
        WriteSetting("Main", "DefaultArcType", format->code);
      }
    }
    maySplit = archiveMade;
  } else if (splitOnly) {
    archiveName = FileNameOfPath(droppedFiles.front());
    WriteSetting("Main", "DefaultArcType", kSplitOnlyCode);
    maySplit = true;
  } else {
    maySplit = true;  // nothing chosen: there is no archive, and the splitter is asked about the typed name
  }

  bool splitDone = false;
  if (maySplit && s.dialog.splitChecked() && s.availability.has(LibraryId::Jack)) {
    const std::string file = (splitOnly ? sourceFolder : outputFolder) + archiveName;
    const std::string size = s.dialog.splitSizeText();
    if (!UsableSplitSize(size) || !IsQuotable(outputFolder)) {
      runFailed = true;
    } else {
      const bool selfJoining = IsSelfJoining(ReadSetting("Jack", "JackRipType", "-1"));
      call(LibraryId::Jack, s.panel.ownerWindowId(), SplitCommandLine(selfJoining, size, file, outputFolder));
      splitDone = resultCode == 0;
    }
  }

  const bool ok = !callFailed && !runFailed;
  s.window.addLine(ResultLine(outputFolder + Trimmed(archiveName), formatLabel, ok ? "OK" : "失敗！"));

  // Only once the pieces are there: a failed split keeps the archive, the one copy of the work.
  if (s.dialog.deleteAfterSplitChecked() && archiveMade && splitDone) RemoveOwnFile(outputFolder + archiveName);

  removeResponse();

  s.dialog.unload();
  s.panel.setInputEnabled(true);
  if (s.panel.option(PanelOption::ErrRepPac) || !ok) {
    ShowOverPanel(s.window, s.panel);
  } else {
    s.panel.setTopMostBand(s.panel.option(PanelOption::TopMost));
    s.window.unload();
  }
  return CompressionEnd::Finished;
}

}  // namespace zt
