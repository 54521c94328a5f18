#include "platform/shell_files.h"

#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/file_attributes.h"
#include "platform/path_text.h"
#include "platform/services.h"

namespace zt {

namespace fs = std::filesystem;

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
fs::path Operand(const std::string &path) { return fs::path(WithoutTrailingSlash(path)); }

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
bool TransferTo(const fs::path &from, const fs::path &to, Transfer how) {
  const bool move = how == Transfer::Move;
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

bool ShellDelete(const std::string &path) {
  try {
    if (MissingReported(path, kDeleteMissing)) return false;
    const fs::path target = Operand(path);
    if (target == "/") return false;  // never the whole file system, whoever asks
    std::error_code error;
    fs::remove_all(target, error);  // permanent and recursive: nothing asks, nothing goes to a trash
    return !error;
  } catch (...) {
    return false;
  }
}

bool ShellCopyMove(const std::string &source, const std::string &destination, Transfer how) {
  try {
    if (MissingReported(source, kSourceMissing)) return false;
    const fs::path from = Operand(source);
    // Into the destination when it names a folder ("/out/" or an existing one), else to that exact path.
    std::error_code error;
    const bool intoFolder = destination.ends_with('/') || fs::is_directory(destination, error);
    const fs::path to = intoFolder ? fs::path(destination) / from.filename() : Operand(destination);
    return TransferTo(from, to, how);
  } catch (...) {
    return false;
  }
}

bool ShellRename(const std::string &source, const std::string &destination) {
  try {
    if (MissingReported(source, kSourceMissing)) return false;
    return TransferTo(Operand(source), Operand(destination), Transfer::Move);
  } catch (...) {
    return false;
  }
}

}  // namespace zt
