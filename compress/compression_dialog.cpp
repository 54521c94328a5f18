#include "compress/compression_dialog.h"

#include <charconv>

#include "platform/path_text.h"
#include "compress/format_table.h"
#include "platform/file_attributes.h"
#include "platform/services.h"

namespace zt {
namespace {

// The root folder: its first separator is its last character ("/").
bool IsRootFolder(const std::string &path) { return path.find('/') + 1 == path.size(); }

// "//server/share" itself, though not a path inside it such as "//server/share/file.txt".
bool IsShareItself(const std::string &path) {
  if (!path.starts_with("//")) return false;
  const std::size_t p = path.find('/', 2);
  const std::string after = p == std::string::npos ? path : path.substr(p + 1);
  return after.find('/') == std::string::npos;
}

}  // namespace

void CompressDrop(const DropData &drop, Panel &panel, CompressionDialogOpener &opener) {
  if (!drop.paths) {
    Messages().critical(kUnusableIconText, kUnusableIconTitle);
    return;
  }
  droppedFiles.clear();
  for (const std::string &path : *drop.paths)  // a folder named as "/d/pics/" is the folder "/d/pics"
    droppedFiles.push_back(path.size() > 1 ? StripTrailingBackslash(path) : path);
  if (droppedFiles.empty()) {
    Messages().critical(kUnusableIconText, kUnusableIconTitle);
    return;
  }
  const std::string &first = droppedFiles.front();
  if (IsRootFolder(first) || IsShareItself(first)) {
    Messages().critical(kUnusableIconText, kUnusableIconTitle);
    return;
  }
  for (const std::string &path : droppedFiles) {
    if (!IsQuotable(path)) {
      // Its line would end early in the response file and name something else, or nothing.
      Messages().critical(kUnlistableNameText, "そのファイル名は使用できません");
      return;
    }
  }
  opener.open();
  panel.setInputEnabled(false);
}

std::vector<std::string_view> OfferedFormats(const std::vector<std::string> &dropped,
                                            const LibraryAvailability &availability) {
  std::vector<std::string_view> offered;
  if (dropped.size() == 1 && IsPlainFile(dropped.front())) offered.push_back(kSplitOnlyText);
  for (const CompressionFormat &f : kCompressionFormats)
    if (availability.has(f.library)) offered.push_back(f.listText);
  return offered;
}

bool IsSelfJoining(std::string_view storedType) {
  long value = 0;
  const auto [end, error] = std::from_chars(storedType.data(), storedType.data() + storedType.size(), value);
  return error == std::errc() && end == storedType.data() + storedType.size() && value == -1;
}

std::string SplitCaption(std::string_view sizeCaption, bool selfJoining) {
  return "(" + std::string(sizeCaption) + " " + (selfJoining ? "自己結合" : "ノーマル") + ")";
}

}  // namespace zt
