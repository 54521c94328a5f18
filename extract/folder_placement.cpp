// The lift's moves are renames that refuse an existing target (renameat2 RENAME_NOREPLACE) and its delete
// is rmdir, which removes only an empty folder: the shell routines would replace or remove what they find.
#include "extract/folder_placement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_attributes.h"
#include "platform/path_text.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace zt {
namespace {

constexpr int kMaxNumber = 9999;

// The entries of a folder, "." and ".." left out, dot-files included: up to two names are enough here.
// nullopt when it cannot be listed.
std::optional<std::vector<std::string>> FirstEntries(const std::string &folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(StripTrailingBackslash(folder), ec), end;
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != end && names.size() < 2; it.increment(ec)) {
    if (ec) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  if (ec) return std::nullopt;
  return names;
}

bool IsEmptyFolder(const std::string &folder) {
  const auto entries = FirstEntries(folder);
  return entries && entries->empty();
}

void ToProgramFolder() {
  // So that the following removal never takes away the process's working directory.
  if (!AppFolder().empty()) (void)::chdir(AppFolder().c_str());
}

}  // namespace

std::optional<std::string> ztExtractFolder1st(const Panel &panel, const std::string &strArcDir) {
  if (!panel.option(PanelOption::Folder)) return strArcDir;
  return MakeTempFolder(strArcDir);
}

std::optional<std::string> MakeTempFolder(const std::string &folder) {
  for (int i = 0;; ++i) {
    if (i > kMaxNumber) {
      Messages().critical("フォルダが作れませぬ", "予期できたエラー（笑）");
      EndProgramNow();
    }
    const std::string path = folder + "~zttmp" + (i == 0 ? std::string() : "_" + std::to_string(i));
    if (IsTaken(path)) continue;
    if (::mkdir(path.c_str(), 0777) == 0) return path + "/";
    if (errno != EEXIST) return std::nullopt;  // made by someone else meanwhile: try the next number
  }
}

std::string UniqueFolderName(const std::string &folder, const std::string &name) {
  if (!IsTaken(folder + name)) return name;
  for (int i = 1;; ++i) {
    if (i > kMaxNumber) {
      Messages().critical("フォルダ名が付けれられません", "予期できたエラー・・・");
      EndProgramNow();
    }
    std::string candidate = name + "_" + std::to_string(i);
    if (!IsTaken(folder + candidate)) return candidate;
  }
}

std::string ztExtractFolder2nd(const std::string &strExDir, const std::string &strArcDir,
                               const std::string &strOrgData) {
  const auto entries = FirstEntries(strExDir);
  if (!entries || entries->empty()) return strExDir;
  const std::string f = entries->front();
  const bool same = f == strOrgData;
  if (entries->size() > 1 || !IsPlainFolder(strExDir + f)) return strExDir;

  if (!IsTaken(strArcDir + f)) {
    if (!RenameNoReplace(strExDir + f, strArcDir + f)) return strExDir;
    ToProgramFolder();
    if (IsEmptyFolder(strExDir)) (void)::rmdir(StripTrailingBackslash(strExDir).c_str());
    return strArcDir + f;
  }

  const std::string u = UniqueFolderName(strArcDir, f);
  if (!RenameNoReplace(strExDir + f, strExDir + u)) return strExDir;
  if (!RenameNoReplace(strExDir + u, strArcDir + u)) {
    (void)RenameNoReplace(strExDir + u, strExDir + f);
    return strExDir;
  }
  ToProgramFolder();
  // rmdir refuses a folder that is not empty: anything that turned up meanwhile stays with strExDir.
  const bool removed = IsEmptyFolder(strExDir) && ::rmdir(StripTrailingBackslash(strExDir).c_str()) == 0;
  // The archive's own name inside: its content goes straight into the archive-named folder.
  if (!same || !removed || !RenameNoReplace(strArcDir + u, strExDir)) return strArcDir + u;
  return strExDir;
}

}  // namespace zt
