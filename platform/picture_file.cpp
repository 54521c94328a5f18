#include "platform/picture_file.h"

#include <QFile>
#include <QImageReader>

#include <fstream>
#include <iterator>

#include "platform/file_attributes.h"

namespace zt {

std::optional<QImage> ReadPicture(const std::string &path) {
  if (!IsRegularFile(path)) return std::nullopt;
  QImage image;
  const QString name = QFile::decodeName(path.c_str());
  if (QFile::encodeName(name).toStdString() == path) {
    QImageReader reader(name);
    image = reader.read();
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    image = QImage::fromData(reinterpret_cast<const uchar *>(bytes.data()), static_cast<int>(bytes.size()));
  }
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace zt
