// The extraction run: what a drop on "解凍" does.
#pragma once

#include <string>

#include "archivers/library_table.h"
#include "extract/folder_opener.h"
#include "platform/folders.h"
#include "platform/run_interfaces.h"
#include "platform/services.h"
#include "results/result_window.h"

namespace zt {

struct ExtractionServices {
  Panel &panel;
  ArchiverTable &libs;
  const LibraryAvailability &availability;
  ResultWindow &window;
  FolderOpener &opener;
  UserMessages &messages;
  std::string programFolder;  // where the process's working folder goes back to when the run ends
};

inline constexpr const char *kUnwritableText = "そこにはファイルの書き込みが出来ないようですな。";
inline constexpr const char *kExtractFailedTitle = "解凍失敗";
inline constexpr uint32_t kOutputBufferSize = 65535;

// The command line for one archive: switch, the quoted archive path, a space, the quoted work folder (which
// ends with '/'), with one '/' more for the rows that take it. "-x \"/d/a.rar\" \"/d//\"" for RAR.
[[nodiscard]] std::string ExtractionCommandLine(const std::string &kind, const std::string &archive,
                                                const std::string &workFolder);

// Unpacks each dropped file with the library of its kind into the base folder (the deepest dropped folder,
// or the desktop with "Desktop" on), through a work folder renamed after the archive with "Folder" on,
// lifting a lone top folder with "解凍時重複フォルダ抑制". One result line per file; the window is shown when
// "常に解凍結果を表示" is on or something failed, else unloaded unseen. LZH and ARJ commands change the working
// folder around their call; when the run ends the process is back in the program folder.
void RunExtraction(const DropData &drop, ExtractionServices services);

}  // namespace zt
