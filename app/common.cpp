#include "app/common.h"

#include "platform/ascii_case.h"
#include "platform/file_attributes.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/services.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace zt {

std::string appFolder;
std::vector<std::string> droppedFiles;

namespace fs = std::filesystem;

// ---- Pure text routines ----------------------------------------------------------------------------

std::string AddTrailingBackslash(std::string_view text) {
  std::string s(text);
  if (!s.ends_with('/')) s += '/';
  return s;
}

std::string StripTrailingBackslash(std::string_view text) {
  return std::string(text.ends_with('/') ? text.substr(0, text.size() - 1) : text);
}

std::string FolderOfPath(std::string_view text) {
  const auto slash = text.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(text.substr(0, slash + 1));
}

std::string FileNameOfPath(std::string_view text) {
  const auto slash = text.find_last_of('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

std::string StripExtension(std::string_view text) {
  const auto dot = text.find_last_of('.');
  return dot == std::string_view::npos ? std::string() : std::string(text.substr(0, dot));
}

std::string BaseNameOfPath(std::string_view text) { return StripExtension(FileNameOfPath(text)); }

std::string DeepestDroppedFolder() {
  std::string deepest;
  for (const std::string &path : droppedFiles) {
    std::string folder = FolderOfPath(path);
    if (folder.size() > deepest.size()) deepest = std::move(folder);
  }
  return deepest;
}

// ---- Settings file ---------------------------------------------------------------------------------

namespace {
std::string SettingsFile() { return appFolder + "Zemtropa.ini"; }
}  // namespace

std::string ReadSetting(std::string_view section, std::string_view key, std::string_view def) {
  return ini::ReadValue(SettingsFile(), section, key).value_or(std::string(def));
}

void WriteSetting(std::string_view section, std::string_view key, std::string_view value) {
  (void)ini::WriteValue(SettingsFile(), section, key, value);  // silent by design: a failed write reads back the old value
}

// ---- Desktop folder --------------------------------------------------------------------------------

std::string ReadRegistryString(uint32_t rootKey, std::string_view keyPath, std::string_view valueName) {
  if (rootKey != kHkeyCurrentUser || !SameAsciiName(keyPath, kShellFoldersKey) || !SameAsciiName(valueName, "Desktop"))
    return {};
  std::string desktop = DesktopFolder();
  return desktop.size() < 1024 ? desktop : std::string();  // a value that does not fit the buffer is not read
}

// ---- Shell file routines ---------------------------------------------------------------------------

namespace {

constexpr const char *kDeleteMissing = "削除対象が存在しません";
constexpr const char *kSourceMissing = "コピーまたは移動元が存在しません";

// True (after the beep and the message) when the source is missing for the program.
bool MissingReported(const std::string &source, const char *text) {
  if (IsPlainEntry(source)) return false;
  Messages().beep();
  Messages().information(text, "DelFile");
  return true;
}

// Without a trailing '/', so a link to a folder is handled as the link, never as the folder it points to.
fs::path Operand(const std::string &path) {
  return fs::path(path.size() > 1 && path.ends_with('/') ? path.substr(0, path.size() - 1) : path);
}

// RenameNoReplace, also on a file system that cannot refuse a taken name: there, check, then rename.
bool RenameNoReplaceAnywhere(const fs::path &from, const fs::path &to) {
  if (RenameNoReplace(from.string(), to.string())) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (IsTaken(to.string())) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Moves or copies from to the exact path to, creating missing folders above it. Never replaces anything:
// a target that exists makes it fail with nothing changed. A move across file systems copies and then
// deletes the source, only once the copy is complete.
bool Transfer(const fs::path &from, const fs::path &to, bool move) {
  std::error_code error;
  if (IsTaken(to.string())) return false;
  if (to.has_parent_path()) fs::create_directories(to.parent_path(), error);
  if (error) return false;
  if (move) {
    if (RenameNoReplaceAnywhere(from, to)) return true;
    if (errno != EXDEV) return false;
  }
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) {
    fs::remove_all(to, error);  // our own half copy: the target did not exist before
    return false;
  }
  if (move) fs::remove_all(from, error);
  return !error;
}

}  // namespace

bool ShellDelete(uintptr_t, const std::string &path, const std::string &, bool) {
  try {
    if (MissingReported(path, kDeleteMissing)) return false;
    const fs::path target = Operand(path);
    if (target == "/") return false;  // never the whole file system, whoever asks
    std::error_code error;
    fs::remove_all(target, error);  // permanent, recursive, no questions: as designed
    return !error;
  } catch (...) {
    return false;
  }
}

bool ShellCopyMove(const std::string &source, const std::string &destination, const std::string &, uintptr_t,
                   bool move, bool) {
  try {
    if (MissingReported(source, kSourceMissing)) return false;
    const fs::path from = Operand(source);
    // Into the destination when it names a folder ("/out/" or an existing one), else to that exact path.
    std::error_code error;
    const bool intoFolder = destination.ends_with('/') || fs::is_directory(destination, error);
    const fs::path to = intoFolder ? fs::path(destination) / from.filename() : Operand(destination);
    return Transfer(from, to, move);
  } catch (...) {
    return false;
  }
}

bool ShellRename(uintptr_t, const std::string &source, const std::string &destination, const std::string &, bool) {
  try {
    if (MissingReported(source, kSourceMissing)) return false;
    return Transfer(Operand(source), Operand(destination), true);
  } catch (...) {
    return false;
  }
}

}  // namespace zt
