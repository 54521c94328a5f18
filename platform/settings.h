// The program's folders and its settings file.
// appFolder holds the executable, the archiver libraries and logo.jpg. The settings folder holds "Zemtropa.ini"
// and the compression run's response file: appFolder itself when the program may write there (the portable
// layout, as build/bin/ is), else $XDG_CONFIG_HOME/zemtropa/ (default ~/.config/zemtropa/), as for an installed
// program. Both are decided once, at start-up, and end with '/'.
#pragma once

#include <string>
#include <string_view>

namespace zt {

// Fixes appFolder (with a trailing '/') and decides the settings folder. Start-up calls it once, before any
// setting is read; tests call it for a folder of their own.
void SetAppFolder(std::string_view programFolder);

// "" until SetAppFolder has run.
[[nodiscard]] const std::string &AppFolder();

// Where the settings file and the response file go. Created (mode 0700, parents as needed) when it is missing,
// so a caller may write into it at once; "" until SetAppFolder has run.
[[nodiscard]] const std::string &SettingsFolder();

// The choice itself: appFolder when writable, else configHome + "zemtropa/" (configHome as $XDG_CONFIG_HOME,
// or "" for its default, $HOME/.config/). ChooseSettingsFolder("/opt/zt/", false, "/h/.config") ==
// "/h/.config/zemtropa/"; ChooseSettingsFolder("/b/bin/", true, "/h/.config") == "/b/bin/".
[[nodiscard]] std::string ChooseSettingsFolder(const std::string &appFolder, bool appFolderWritable,
                                               const std::string &configHome);

// "Zemtropa.ini" in the settings folder. A missing file, section or key reads as def; a write is silent.
[[nodiscard]] std::string SettingsFile();
[[nodiscard]] std::string ReadSetting(std::string_view section, std::string_view key, std::string_view def);
void WriteSetting(std::string_view section, std::string_view key, std::string_view value);

}  // namespace zt
