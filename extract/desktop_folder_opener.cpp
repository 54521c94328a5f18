#include "extract/desktop_folder_opener.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace zt {

void DesktopFolderOpener::open(const std::string &folder) {
  // openUrl hands the folder to the file manager and returns without waiting; its outcome is not looked at.
  (void)QDesktopServices::openUrl(
      QUrl::fromLocalFile(QFile::decodeName(QByteArray(folder.data(), qsizetype(folder.size())))));
}

}  // namespace zt
