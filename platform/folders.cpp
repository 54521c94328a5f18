#include "platform/folders.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace zt {

std::string ProgramFolder() {
  std::error_code error;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", error).string();
  std::string folder = error ? std::string() : exe.substr(0, exe.find_last_of('/') + 1);
  if (folder.empty() && QCoreApplication::instance())
    folder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string DesktopFolder() {
  std::string desktop = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).toStdString();
  return desktop.size() < 1024 ? desktop : std::string();
}

std::string DesktopOutputFolder() {
  const std::string desktop = DesktopFolder();
  std::error_code error;
  if (desktop.empty() || !std::filesystem::is_directory(desktop, error)) return "";
  return desktop.ends_with('/') ? desktop : desktop + '/';
}

}  // namespace zt
