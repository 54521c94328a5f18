// The compression run: what "圧縮開始" in the compression dialog does.
#pragma once

#include <string>

#include "archivers/library_table.h"
#include "compress/compression_dialog.h"
#include "platform/run_interfaces.h"
#include "platform/services.h"
#include "results/result_window.h"

namespace zt {

struct CompressionServices {
  Panel &panel;
  ArchiverTable &libs;
  const LibraryAvailability &availability;
  ResultWindow &window;
  CompressionDialog &dialog;
  UserMessages &messages;
  std::string programFolder;  // where the process's working folder goes back to when the run ends
};

inline constexpr const char *kNameUnusableTitle = "そのファイル名は使用できません";
inline constexpr const char *kCompressFailedTitle = "圧縮失敗";

// The temporary archive name for folder (ending with '/'): "~zt.tmp", else "~zt1.tmp" ... "~zt9999.tmp", the
// first whose ".tmp", ".cab" and ".exe" forms are all free there (nothing at all under those names, hidden or
// not), so that no library is ever pointed at an existing file. "" when every number is taken.
[[nodiscard]] std::string UniqueTempName(const std::string &folder);

enum class CompressionEnd {
  DialogOpen,  // nothing was made (no name, a name in use, no desktop folder): the user may change the choice
  Finished,    // the dialog is closed and the result window shown or unloaded
};

// Packs droppedFiles, listed relative to their common folder in a response file of the run's own, into the
// format chosen in the dialog: under a temporary name, renamed to the typed name (never over anything) once
// the library reports success, made self-extracting by a second call for those formats; then optionally cut
// into pieces by the splitter. "何もしない" only splits the dropped file. The archive goes beside the items,
// or to the desktop with "Desktop" on. One result line; the window shows when "常に圧縮結果を表示" is on or
// something failed. A busy library ends the program.
CompressionEnd RunCompression(CompressionServices services);

}  // namespace zt
