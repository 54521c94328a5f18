#include "platform/file_attributes.h"

#include <sys/stat.h>

#include <string_view>

namespace zt {
namespace {

std::string WithoutTrailingSlash(const std::string &path) {
  return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

// The own name of a path is hidden when it begins with '.': "/a/.x" yes, "/a/x" no, "/" no.
bool IsHiddenName(const std::string &path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(slash + 1);
  return name.starts_with('.');
}

bool Stat(const std::string &path, struct stat &st, bool followLinks) {
  if (path.empty()) return false;
  return (followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
}

}  // namespace

bool IsPlainFile(const std::string &path) {
  struct stat st {};
  return Stat(path, st, true) && S_ISREG(st.st_mode) && !IsHiddenName(path);
}

bool IsPlainEntry(const std::string &path) {
  const std::string p = WithoutTrailingSlash(path);
  struct stat st {};
  return Stat(p, st, true) && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && !IsHiddenName(p);
}

bool IsTaken(const std::string &path) {
  struct stat st {};
  return Stat(WithoutTrailingSlash(path), st, false);
}

bool IsPlainFolder(const std::string &path) {
  const std::string p = WithoutTrailingSlash(path);
  struct stat st {};
  return Stat(p, st, false) && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) && !IsHiddenName(p);
}

}  // namespace zt
