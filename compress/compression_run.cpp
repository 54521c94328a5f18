#include "compress/compression_run.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "archivers/busy_guard.h"
#include "compress/format_table.h"
#include "compress/response_file.h"
#include "platform/file_attributes.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/services.h"
#include "platform/settings.h"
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

// Removes a file the run made; never a folder, and nothing when the name holds something else.
void RemoveOwnFile(const std::string &path) {
  if (IsRegularFile(path)) (void)::unlink(path.c_str());
}

// The format the dialog selects next time. Written only when it changes: the settings file is replaced whole,
// flushed to the disk, on every write, and most runs use the format of the one before.
void RememberFormat(std::string_view code) {
  if (ReadSetting("Main", "DefaultArcType", "") != code) WriteSetting("Main", "DefaultArcType", code);
}

// What the dialog's choice asks for, once it has passed the checks that keep the dialog open.
struct Plan {
  const CompressionFormat *format = nullptr;  // nullptr: no archive ("何もしない", or nothing chosen)
  bool splitOnly = false;                     // "何もしない"
  std::string archiveName;                    // as typed, with the format's extension
  std::string sourceFolder;                   // the items' common folder: the entries are relative to it
  std::string outputFolder;                   // where the archive goes
  std::string tempName;                       // "" when no free one is left
};

// nullopt when the dialog stays open for another choice: an empty name (silently), a name that is taken or
// cannot be a file's, no desktop folder to write to.
std::optional<Plan> PlanFromDialog(const CompressionServices &s) {
  Plan plan;
  const std::string typed = s.dialog.archiveNameText();
  if (s.dialog.archiveNameEnabled() && Trimmed(typed).empty()) return std::nullopt;
  const std::string listText = s.dialog.formatText();
  plan.format = FormatOfListText(listText);
  plan.splitOnly = listText == kSplitOnlyText;
  plan.archiveName = plan.format ? WithExtension(typed, *plan.format) : typed;

  // Every item is listed as a path below this folder, also when the items come from several folders.
  plan.sourceFolder = CommonFolderOf(droppedFiles);
  plan.outputFolder = plan.sourceFolder;
  if (s.panel.option(PanelOption::Desktop)) {
    plan.outputFolder = DesktopOutputFolder();
    if (plan.outputFolder.empty()) {
      s.messages.critical(kNoDesktopText, kCompressFailedTitle);
      return std::nullopt;
    }
  }
  plan.tempName = UniqueTempName(plan.outputFolder);

  if (!plan.splitOnly) {
    if (!UsableArchiveName(plan.archiveName)) {
      s.messages.critical("「" + plan.archiveName + "」はファイル名に使えない文字を含んでいます。", kNameUnusableTitle);
      return std::nullopt;
    }
    // Anything under the name stops the run, a folder or a hidden file too: the archive never replaces it.
    if (IsTaken(plan.outputFolder + plan.archiveName)) {
      s.messages.critical("「" + plan.archiveName + "」は既に存在しています。", kNameUnusableTitle);
      return std::nullopt;
    }
  }
  return plan;
}

// One run once the plan stands: pack, split, report. Failures of the run's own steps (no free temporary name,
// no response file, a rename refused) count as failures of the run, as the libraries' results do.
class Run {
 public:
  Run(CompressionServices &s, Plan plan)
      : m_s(s), m_plan(std::move(plan)), m_workingFolder(s.programFolder), m_output(kOutputSize, '\0') {}

  [[nodiscard]] bool packsAnArchive() const { return m_plan.format != nullptr; }
  [[nodiscard]] bool splitsTheDroppedFile() const { return m_plan.splitOnly; }

  void prepareWindow() {
    m_s.window.hideWindow();
    m_s.window.setCaption("圧縮結果");
    m_s.window.clear();
    CentreOver(m_s.window, m_s.panel);
  }

  // The format's library writes the archive under the temporary name; it is renamed, or made a program and
  // renamed, and the format is remembered once the archive step has succeeded.
  void pack() {
    const CompressionFormat &f = *m_plan.format;
    const std::string &out = m_plan.outputFolder;
    if (!writeResponseFile()) return;
    WorkingFolderScope::changeTo(m_plan.sourceFolder);  // the response file's entries are relative to it
    guard(f.library);
    if (!call(f.library, m_s.dialog.ownerWindowId(), ArchiveCommandLine(f, out, m_plan.tempName, m_response->path())))
      return;
    const std::string archiveFile = ArchiveFileName(f, m_plan.tempName);
    if (f.selfExtract == SelfExtract::None) {
      // A name taken since it was checked keeps the archive under its temporary name rather than replace it.
      m_archiveMade = ShellRename(out + archiveFile, out + m_plan.archiveName);
      m_runFailed = !m_archiveMade;
    } else {
      guard(f.library);
      WorkingFolderScope::changeTo(out);
      const bool made = call(f.library, m_s.dialog.ownerWindowId(), SelfExtractCommandLine(f, out, m_plan.tempName));
      const bool renamed = ShellRename(out + StripExtension(archiveFile) + ".exe", out + m_plan.archiveName);
      m_archiveMade = made && renamed;
      if (made && !renamed) m_runFailed = true;
      RemoveOwnFile(out + archiveFile);
    }
    RememberFormat(f.code);
  }

  // "何もしない": the dropped file itself is what is split.
  void chooseDroppedFile() {
    m_plan.archiveName = FileNameOfPath(droppedFiles.front());
    RememberFormat(kSplitOnlyCode);
  }

  // The splitter cuts the archive made (or the dropped file) into pieces in the output folder; with the delete
  // option the archive goes once its pieces are there, never after a failed split.
  void split() {
    if (m_plan.format && !m_archiveMade) return;  // nothing of ours to split
    if (!m_s.dialog.splitChecked() || !m_s.availability.has(LibraryId::Jack)) return;
    const std::string &out = m_plan.outputFolder;
    const std::string file = (m_plan.splitOnly ? m_plan.sourceFolder : out) + m_plan.archiveName;
    const std::string size = m_s.dialog.splitSizeText();
    if (!UsableSplitSize(size) || !IsQuotable(out)) {
      m_runFailed = true;
      return;
    }
    const bool selfJoining = IsSelfJoining(ReadSetting("Jack", "JackRipType", "-1"));
    const bool splitDone = call(LibraryId::Jack, m_s.panel.ownerWindowId(), SplitCommandLine(selfJoining, size, file, out));
    if (splitDone && m_archiveMade && m_s.dialog.deleteAfterSplitChecked()) RemoveOwnFile(out + m_plan.archiveName);
  }

  // The result line, the dialog closed, and the result window shown when asked to or when something failed.
  void finish() {
    const bool ok = !m_callFailed && !m_runFailed;
    m_s.window.addLine(ResultLine(m_plan.outputFolder + Trimmed(m_plan.archiveName),
                                  m_plan.format ? std::string(m_plan.format->label) : std::string(),
                                  ok ? "OK" : "失敗！"));
    removeResponseFile();
    m_s.dialog.unload();
    m_s.panel.setInputEnabled(true);
    if (m_s.panel.option(PanelOption::ErrRepPac) || !ok) {
      ShowOverPanel(m_s.window, m_s.panel);
    } else {
      m_s.panel.setTopMostBand(m_s.panel.option(PanelOption::TopMost));
      m_s.window.unload();
    }
  }

 private:
  // A response file of this run's own, when the output folder and the program's folders can be quoted and the
  // format's library is there to read it (the dialog never offers a format whose library is absent).
  bool writeResponseFile() {
    const CompressionFormat &f = *m_plan.format;
    if (!m_plan.tempName.empty() && IsQuotable(m_plan.outputFolder) && m_s.availability.has(f.library)) {
      m_response = ResponseFile::Create(SettingsFolder(), ResponseText(f.form == PackForm::Lha,
                                                                       m_plan.outputFolder + m_plan.tempName,
                                                                       droppedFiles, m_plan.sourceFolder));
    }
    m_runFailed = !m_response || !IsQuotable(m_response->path());
    return !m_runFailed;
  }
  void removeResponseFile() {
    if (m_response) m_response->remove();
  }
  // A busy library ends the program; the response file goes first, for nothing else would remove it.
  void guard(LibraryId id) {
    GuardNotBusy(m_s.libs, id, [this] { removeResponseFile(); });
  }
  // True when the library reports success.
  bool call(LibraryId id, uintptr_t owner, const std::string &line) {
    const int result = m_s.libs.command(id, owner, line, m_output.data(), kOutputSize);
    if (result != 0) m_callFailed = true;
    return result == 0;
  }

  CompressionServices &m_s;
  Plan m_plan;
  WorkingFolderScope m_workingFolder;  // back to the program folder however the run ends
  std::vector<char> m_output;
  std::optional<ResponseFile> m_response;
  bool m_callFailed = false, m_runFailed = false;
  bool m_archiveMade = false;  // an archive this run made is now under its name in the output folder
};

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
  std::optional<Plan> plan = PlanFromDialog(s);
  if (!plan) return CompressionEnd::DialogOpen;
  Run run(s, std::move(*plan));
  run.prepareWindow();
  if (run.packsAnArchive()) run.pack();
  else if (run.splitsTheDroppedFile()) run.chooseDroppedFile();
  run.split();
  run.finish();
  return CompressionEnd::Finished;
}

}  // namespace zt
