// Where the program lives and where the user's desktop is.
#pragma once

#include <string>

namespace zt {

// The folder of the running executable, ending with '/': "/opt/zemtropa/bin/".
[[nodiscard]] std::string ProgramFolder();

// The user's desktop folder as the desktop settings give it (user-dirs.dirs), without a trailing '/';
// "" when there is none, or when its path is 1 024 bytes or longer (the runs build their paths on it).
[[nodiscard]] std::string DesktopFolder();

// The desktop as an output folder, ending with '/'; "" when there is no desktop folder to write into (an empty
// value must never become "/" and send the output into the root folder). The runs then say kNoDesktopText.
[[nodiscard]] std::string DesktopOutputFolder();
inline constexpr const char *kNoDesktopText =
    "デスクトップフォルダが見つかりません。「Desktop」を外すか、デスクトップフォルダを作ってください。";

}  // namespace zt
