#include "platform/working_folder.h"

#include <unistd.h>

namespace zt {

void WorkingFolderScope::changeTo(const std::string &folder) {
  if (!folder.empty()) (void)::chdir(folder.c_str());
}

}  // namespace zt
