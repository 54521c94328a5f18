// The real FolderOpener: the desktop's file manager through QDesktopServices.
#pragma once

#include "extract/folder_opener.h"

namespace zt {

class DesktopFolderOpener final : public FolderOpener {
 public:
  void open(const std::string &folder) override;
};

}  // namespace zt
