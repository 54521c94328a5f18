// The compression dialog as the drop handler and the run see it, and the rules of its contents that need
// no window: which formats it offers, which one it selects, the split caption.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/library_table.h"
#include "platform/run_interfaces.h"

namespace zt {

// What the run reads from the dialog, and the dialog's closing steps.
class CompressionDialog {
 public:
  virtual ~CompressionDialog() = default;
  [[nodiscard]] virtual std::string formatText() const = 0;  // the selected list text; "" when none
  [[nodiscard]] virtual std::string archiveNameText() const = 0;  // as typed
  [[nodiscard]] virtual bool archiveNameEnabled() const = 0;
  [[nodiscard]] virtual bool splitChecked() const = 0;             // "圧縮後Jackで分割"
  [[nodiscard]] virtual bool deleteAfterSplitChecked() const = 0;  // "分割後書庫ファイルは削除"
  [[nodiscard]] virtual std::string splitSizeText() const = 0;     // the piece size in kilobytes, as stored
  [[nodiscard]] virtual uintptr_t ownerWindowId() const = 0;       // handed to the packing libraries
  // Puts the panel into or out of the topmost band by "TopMost", enables it and closes the dialog for good.
  virtual void unload() = 0;
};

// Opens the compression dialog over the panel for the items in droppedFiles.
class CompressionDialogOpener {
 public:
  virtual ~CompressionDialogOpener() = default;
  virtual void open() = 0;
};

inline constexpr const char *kUnusableIconText = "そのアイコンは処理できません(^-^;";
inline constexpr const char *kUnusableIconTitle = "そのアイコンはあかんわ";
inline constexpr const char *kUnlistableNameText =
    "名前に「\"」や改行を含むものは圧縮できません。名前を変えてからドロップしてください。";

// A drop on "圧縮": refills droppedFiles, then opens the dialog and disables the panel. A drop without a
// file list, an empty one, or one whose first item is the root folder or a network share itself is refused
// with the icon message; one with a name that cannot be written into the response file (a double quote or a
// line break) is refused with a message saying so. The dialog does not open then and the panel stays enabled.
void CompressDrop(const DropData &drop, Panel &panel, CompressionDialogOpener &opener);

// The list's entries in order: "何もしない" first when exactly one plain file was dropped, then the rows
// whose library is present.
[[nodiscard]] std::vector<std::string_view> OfferedFormats(const std::vector<std::string> &dropped,
                                                          const LibraryAvailability &availability);

// "JackRipType" means self-joining pieces when it is the number -1; anything else (0, text) is normal.
[[nodiscard]] bool IsSelfJoining(std::string_view storedType);

// The split caption: "(1.44MB 自己結合)", "(128MB ノーマル)"; "( 自己結合)" for no size entry.
[[nodiscard]] std::string SplitCaption(std::string_view sizeCaption, bool selfJoining);

}  // namespace zt
