// The Common module: path text routines, the settings file, the desktop folder and the shell file routines.
// Paths are byte strings exactly as the system gives them (UTF-8 on Linux), never transcoded.
// The separator is '/', everywhere the original design says backslash; the routine names stay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// The program folder, ending with '/'. Set once by Main before any setting is read; tests set it.
extern std::string appFolder;

// The last drop on the compress or extract zone, in drop order (index 0 is the design's droppedFiles(1)).
extern std::vector<std::string> droppedFiles;

// Pure text routines: they never touch the disk.
[[nodiscard]] std::string AddTrailingBackslash(std::string_view text);    // "a" -> "a/", "a/" -> "a/", "" -> "/"
[[nodiscard]] std::string StripTrailingBackslash(std::string_view text);  // "a/" -> "a", "a//" -> "a/"
[[nodiscard]] std::string FolderOfPath(std::string_view text);            // "/a/b.lzh" -> "/a/", "b" -> ""
[[nodiscard]] std::string FileNameOfPath(std::string_view text);          // "/a/b.lzh" -> "b.lzh"
[[nodiscard]] std::string StripExtension(std::string_view text);          // "/my.dir/file" -> "/my", "x" -> ""
[[nodiscard]] std::string BaseNameOfPath(std::string_view text);          // "/a/x.tar.gz" -> "x.tar"
[[nodiscard]] std::string DeepestDroppedFolder();                         // longest FolderOfPath, first wins

// Settings file "Zemtropa.ini" in appFolder.
[[nodiscard]] std::string ReadSetting(std::string_view section, std::string_view key, std::string_view def);
void WriteSetting(std::string_view section, std::string_view key, std::string_view value);

// Only "Desktop" under "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" of
// HKEY_CURRENT_USER (0x80000001) has a value here: the XDG desktop folder. Everything else reads "".
inline constexpr uint32_t kHkeyCurrentUser = 0x80000001u;
inline constexpr std::string_view kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
[[nodiscard]] std::string ReadRegistryString(uint32_t rootKey, std::string_view keyPath, std::string_view valueName);

// Shell file routines: true when the operation was started. A missing source (see IsPlainEntry) beeps,
// shows the design's information message titled "DelFile" and returns false.
bool ShellDelete(uintptr_t ownerWindow, const std::string &path, const std::string &progressTitle, bool quiet);
bool ShellCopyMove(const std::string &source, const std::string &destination, const std::string &progressTitle,
                   uintptr_t ownerWindow, bool move, bool quiet);
bool ShellRename(uintptr_t ownerWindow, const std::string &source, const std::string &destination,
                 const std::string &progressTitle, bool quiet);

}  // namespace zt
