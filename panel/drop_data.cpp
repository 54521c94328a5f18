#include "panel/drop_data.h"

#include <QByteArray>
#include <QMimeData>
#include <QUrl>

namespace zt {

std::optional<std::string> LocalPathBytes(const QUrl &url) {
  if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
  // QUrl keeps percent-escapes it cannot decode as UTF-8; taking the encoded path and decoding it here
  // gives the bytes the drag source named, whatever they are.
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (path.isEmpty()) return std::nullopt;
  std::string result;
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
    result = "//" + QByteArray::fromPercentEncoding(url.host(QUrl::FullyEncoded).toLatin1()).toStdString();
  result.append(path.constData(), static_cast<std::size_t>(path.size()));
  return result;
}

DropData DropDataFromMime(const QMimeData *mime) {
  DropData drop;
  if (!mime || !mime->hasUrls()) return drop;
  const QList<QUrl> urls = mime->urls();
  if (urls.isEmpty()) return drop;
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(urls.size()));
  for (const QUrl &url : urls) {
    auto path = LocalPathBytes(url);
    if (!path) return drop;
    paths.push_back(std::move(*path));
  }
  drop.paths = std::move(paths);
  return drop;
}

}  // namespace zt
