// Where the program lives and where the user's desktop is.
#pragma once

#include <string>

namespace zt {

// The folder of the running executable, ending with '/': "/opt/zemtropa/bin/".
[[nodiscard]] std::string ProgramFolder();

// The user's desktop folder as the desktop settings give it (user-dirs.dirs), without a trailing '/';
// "" when there is none, or when its path is 1 024 bytes or longer (the runs build their paths on it).
[[nodiscard]] std::string DesktopFolder();

}  // namespace zt
