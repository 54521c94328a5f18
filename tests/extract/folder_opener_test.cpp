#include "extract/desktop_folder_opener.h"

#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>

namespace zt {
namespace {

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl &url) { urls << url; }
};

TEST(DesktopFolderOpener, HandsTheFolderToTheFileManagerAsALocalUrl) {
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
  DesktopFolderOpener opener;
  const std::string folders[] = {"/tmp/a b/資料/", "/tmp/100%#?/", "/tmp/caf\xE9/"};
  for (const std::string &f : folders) opener.open(f);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(recorder.urls.size(), 3);
  EXPECT_EQ(recorder.urls[0].toLocalFile(), QStringLiteral("/tmp/a b/資料/"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(recorder.urls[i].isLocalFile()) << i;
    const QByteArray encoded = recorder.urls[i].toEncoded();
    ASSERT_TRUE(encoded.startsWith("file:///")) << encoded.toStdString();
    EXPECT_EQ(QByteArray::fromPercentEncoding(encoded.mid(7)).toStdString(), folders[i])
        << "case " << i << ": the file manager must get the folder's own bytes";
  }
}

}  // namespace
}  // namespace zt

#include "folder_opener_test.moc"
