#include "platform/run_interfaces.h"

#include "platform/path_text.h"

namespace zt {

std::vector<std::string> droppedFiles;

std::string DeepestDroppedFolder() { return DeepestFolder(droppedFiles); }

}  // namespace zt
