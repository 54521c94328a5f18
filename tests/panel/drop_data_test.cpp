#include "panel/drop_data.h"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace zt {
namespace {

QMimeData *UriList(const QByteArray &list) {
  auto *m = new QMimeData;
  m->setData(QStringLiteral("text/uri-list"), list);
  return m;
}

// The drop's text/uri-list as a file manager sends it, bytes in, bytes out.
TEST(DropData, LocalPathsKeepTheirBytesAndOrder) {
  struct Case { QByteArray uriList; std::optional<std::vector<std::string>> want; } cases[] = {
      {"file:///tmp/b.lzh\r\nfile:///tmp/a.zip\r\n", std::vector<std::string>{"/tmp/b.lzh", "/tmp/a.zip"}},
      {"file:///tmp/a%20b%25.lzh\r\n", std::vector<std::string>{"/tmp/a b%.lzh"}},
      // UTF-8 and a byte that is not valid UTF-8 (Latin-1 e-acute): both must arrive as sent.
      {"file:///tmp/%E5%9C%A7%E7%B8%AE.zip\r\nfile:///tmp/caf%E9.lzh\r\n",
       std::vector<std::string>{"/tmp/\xE5\x9C\xA7\xE7\xB8\xAE.zip", "/tmp/caf\xE9.lzh"}},
      {"file://localhost/tmp/x\r\n", std::vector<std::string>{"/tmp/x"}},
      {"file://server/share/x.lzh\r\n", std::vector<std::string>{"//server/share/x.lzh"}},
      // One URL that is not a local file makes the whole drop one without a file list.
      {"file:///tmp/a.lzh\r\ntrash:///b.lzh\r\n", std::nullopt},
      {"computer:///\r\n", std::nullopt},
      {"https://example.org/a.zip\r\n", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::unique_ptr<QMimeData> mime(UriList(cases[i].uriList));
    EXPECT_EQ(DropDataFromMime(mime.get()).paths, cases[i].want) << "case " << i;
  }
}

TEST(DropData, NoUrlsIsNoFileList) {
  QMimeData text;
  text.setText(QStringLiteral("/tmp/a.lzh"));
  EXPECT_FALSE(DropDataFromMime(&text).paths.has_value()) << "plain text is not a file list";
  QMimeData empty;
  EXPECT_FALSE(DropDataFromMime(&empty).paths.has_value());
  EXPECT_FALSE(DropDataFromMime(nullptr).paths.has_value());
}

}  // namespace
}  // namespace zt
