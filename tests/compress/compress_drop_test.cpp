// A drop on the real panel's "圧縮" zone, routed by ZoneDispatcher to the compression dialog, then the run.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/zone_dispatcher.h"
#include "compress/compression_windows.h"
#include "compression_fixture.h"
#include "panel/frm_main.h"
#include "results/frm_chk.h"
#include "send_drop.h"

namespace fs = std::filesystem;

namespace zt::testing {
namespace {

class CompressDropTest : public CompressionFixture {
 protected:
  CompressDropTest() : CompressionFixture(AllLibraries()) {}
  void SetUp() override {
    CompressionFixture::SetUp();
    WriteFile(base + "資料.txt", "text");
    WriteFile(base + "写真/浜.bmp", "BM");
    realPanel.setDropDispatcher(&dispatcher);
    realPanel.setEndProgram([] {});
    dispatcher.setCompressionDialog(&windows);
    realPanel.show();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (windows.dialog()) delete windows.dialog();
    realPanel.setDropDispatcher(nullptr);
    CompressionFixture::TearDown();
  }
  void drop(const std::vector<std::string> &paths) {
    QList<QUrl> urls;
    for (const std::string &p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    ASSERT_TRUE(SendDrop(realPanel.findChild<QWidget *>(QStringLiteral("lbl1")), urls));
    QApplication::processEvents();
  }

  frmMain realPanel;
  FakeLibraries libs{log};
  FakeOpener opener{log};
  frmChk results{realPanel};
  ZoneDispatcher dispatcher{realPanel, libs, availability, results, opener};
  CompressionWindows windows{realPanel, libs, availability, results};
};

TEST_F(CompressDropTest, TheCompressZoneOpensTheDialogAndEnterPacksTheDrop) {
  drop({base + "資料.txt", base + "写真"});
  frmInBox *d = windows.dialog();
  ASSERT_NE(d, nullptr) << "a drop on 圧縮 opens the dialog";
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(realPanel.isEnabled()) << "no second drop while the dialog is open";
  EXPECT_EQ(droppedFiles, (std::vector<std::string>{base + "資料.txt", base + "写真"}));
  EXPECT_EQ(d->formatText(), "Lha");

  libs.onCommand = [&](LibraryId, const std::string &) {
    WriteFile(base + "~zt.tmp", "archive");
    return 0;
  };
  d->cboArcName()->setText(QStringLiteral("束"));
  QTest::keyClick(d->cboArcName(), Qt::Key_Return);
  ASSERT_EQ(libs.commands.size(), 1u);
  EXPECT_EQ(libs.commands[0].id, LibraryId::Unlha);
  EXPECT_TRUE(fs::exists(base + "束.lzh"));
  EXPECT_TRUE(realPanel.isEnabled()) << "the panel is handed back";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(windows.dialog(), nullptr);

  // A drop that is no list of files is refused there and then.
  drop({"/"});
  EXPECT_EQ(windows.dialog(), nullptr);
  EXPECT_EQ(services.messages.shown.back().first, kUnusableIconText);
  EXPECT_TRUE(realPanel.isEnabled());
}

}  // namespace
}  // namespace zt::testing
