// Where the program lives and where the user's desktop is.
#pragma once

#include <string>

namespace zt {

// The folder of the running executable, ending with '/': "/opt/zemtropa/bin/".
[[nodiscard]] std::string ProgramFolder();

// The user's desktop folder as the desktop settings give it (user-dirs.dirs), without a trailing '/';
// "" when there is none.
[[nodiscard]] std::string DesktopFolder();

}  // namespace zt
