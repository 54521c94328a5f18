// Opening a new folder in the desktop's file manager; never waits for it.
#pragma once

#include <string>

namespace zt {

class FolderOpener {
 public:
  virtual ~FolderOpener() = default;
  virtual void open(const std::string &folder) = 0;  // raw bytes, ending with '/'
};

}  // namespace zt
