#include "platform/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/ini_file.h"
#include "platform/path_text.h"

namespace zt {
namespace {

std::string g_appFolder;
std::string g_settingsFolder;

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config, as the desktop's base-directory rules say.
std::string ConfigHome() {
  const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return QFile::encodeName(home).toStdString();
}

void MakeFolder(const std::string &folder) {
  if (folder.empty()) return;
  const std::string path = StripTrailingBackslash(folder);
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  (void)::mkdir(path.c_str(), 0700);  // when even this fails, the writes into it fail silently
}

}  // namespace

std::string ChooseSettingsFolder(const std::string &appFolder, bool appFolderWritable, const std::string &configHome) {
  if (appFolderWritable) return appFolder;
  const std::string home = configHome.empty() ? AddTrailingBackslash(QFile::encodeName(QDir::homePath()).toStdString()) + ".config"
                                              : configHome;
  return AddTrailingBackslash(home) + "zemtropa/";
}

void SetAppFolder(std::string_view programFolder) {
  g_appFolder = programFolder.empty() ? std::string() : AddTrailingBackslash(programFolder);
  if (g_appFolder.empty()) {
    g_settingsFolder.clear();
    return;
  }
  const bool writable = ::access(g_appFolder.c_str(), W_OK) == 0;
  g_settingsFolder = ChooseSettingsFolder(g_appFolder, writable, writable ? std::string() : ConfigHome());
}

const std::string &AppFolder() { return g_appFolder; }

const std::string &SettingsFolder() {
  if (g_settingsFolder != g_appFolder) MakeFolder(g_settingsFolder);
  return g_settingsFolder;
}

std::string SettingsFile() { return SettingsFolder() + "Zemtropa.ini"; }

std::string ReadSetting(std::string_view section, std::string_view key, std::string_view def) {
  return ini::ReadValue(SettingsFile(), section, key).value_or(std::string(def));
}

void WriteSetting(std::string_view section, std::string_view key, std::string_view value) {
  // Deliberately silent: after a failed write the next read returns the old value.
  (void)ini::WriteValue(SettingsFile(), section, key, value);
}

}  // namespace zt
