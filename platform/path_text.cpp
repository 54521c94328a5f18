#include "platform/path_text.h"

namespace zt {

std::string AddTrailingBackslash(std::string_view text) {
  std::string s(text);
  if (!s.ends_with('/')) s += '/';
  return s;
}

std::string StripTrailingBackslash(std::string_view text) {
  return std::string(text.ends_with('/') ? text.substr(0, text.size() - 1) : text);
}

std::string WithoutTrailingSlash(std::string_view text) {
  return text.size() > 1 ? StripTrailingBackslash(text) : std::string(text);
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

std::string DeepestFolder(const std::vector<std::string> &paths) {
  std::string deepest;
  for (const std::string &path : paths) {
    std::string folder = FolderOfPath(path);
    if (folder.size() > deepest.size()) deepest = std::move(folder);
  }
  return deepest;
}

bool IsQuotable(std::string_view text) { return text.find_first_of("\"\r\n") == std::string_view::npos; }

}  // namespace zt
