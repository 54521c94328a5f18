// The real FolderOpener: the desktop's file manager through QDesktopServices.
#pragma once

#include <QUrl>

#include "extract/folder_opener.h"

namespace zt {

// The folder's bytes as a file: URL: FolderUrl("/tmp/a b/") == "file:///tmp/a%20b/".
[[nodiscard]] QUrl FolderUrl(const std::string &folder);

class DesktopFolderOpener final : public FolderOpener {
 public:
  void open(const std::string &folder) override;
};

}  // namespace zt
