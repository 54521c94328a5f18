#include "extract/desktop_folder_opener.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

namespace zt {

QUrl FolderUrl(const std::string &folder) {
  // Percent-encoding the raw bytes keeps a name that is not UTF-8 intact; going through QString would
  // turn its bytes into U+FFFD and name a folder that does not exist.
  const QByteArray bytes(folder.data(), qsizetype(folder.size()));
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

void DesktopFolderOpener::open(const std::string &folder) {
  // openUrl hands the folder to the file manager and returns without waiting; its outcome is not looked at.
  (void)QDesktopServices::openUrl(FolderUrl(folder));
}

}  // namespace zt
