// The version window offscreen with real widgets, and the help page the build lays beside the program.
#include "version/frm_ver.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <map>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "run_fakes.h"
#include "version/version_text.h"

namespace zt::testing {
namespace {

// Versions by library; every version call is counted.
class VersionedLibraries final : public ArchiverTable {
 public:
  int version(LibraryId id) override {
    ++asked[id];
    return versions.count(id) ? versions[id] : 100;
  }
  int running(LibraryId) override { return 0; }
  int check(LibraryId, const std::string &, int) override { return 0; }
  int command(LibraryId, uintptr_t, const std::string &, char *, uint32_t) override { return 0; }
  std::map<LibraryId, int> versions, asked;
};

bool OnTop(QWidget *w) { return w->windowHandle() && (w->windowHandle()->flags() & Qt::WindowStaysOnTopHint); }

TEST(VersionText, TenLinesInTheirOrderWithTwoDecimalsOrNot) {
  VersionedLibraries libs;
  EXPECT_EQ(VersionListText(libs, NoLibraries()),
            "UnArj32J.dll not\r\nCab32.dll    not\r\nUnGCA32.dll  not\r\nJack32.dll   not\r\nUnLha32.dll  not\r\n"
            "UnRar32.dll  not\r\nTar32.dll    not\r\nYz1.dll      not\r\nUnZip32.dll  not\r\nZip32j.dll   not\r\n");
  EXPECT_TRUE(libs.asked.empty()) << "an absent library is not asked";

  libs.versions = {{LibraryId::Unarj, 5}, {LibraryId::Cab, 250}, {LibraryId::Jack, 117}, {LibraryId::Unlha, 0},
                   {LibraryId::Tar, 65535}, {LibraryId::Zip, 1}};
  LibraryAvailability some = AllLibraries();
  some.set(LibraryId::UnGCA, false);
  some.set(LibraryId::Yz1, false);
  EXPECT_EQ(VersionListText(libs, some),
            "UnArj32J.dll v0.05\r\nCab32.dll    v2.50\r\nUnGCA32.dll  not\r\nJack32.dll   v1.17\r\nUnLha32.dll  v0.00\r\n"
            "UnRar32.dll  v1.00\r\nTar32.dll    v655.35\r\nYz1.dll      not\r\nUnZip32.dll  v1.00\r\nZip32j.dll   v0.01\r\n");
  EXPECT_EQ(libs.asked.size(), 8u);
  for (const auto &[id, n] : libs.asked) EXPECT_EQ(n, 1) << Prefix(id) << ": asked once per opening";
}

class FrmVerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAppFolder(ZT_PROGRAM_DIR "/");
    panel.options[PanelOption::TopMost] = true;
    panel.rect = {1500, 1500, 4050, 2805};
  }
  // The menu command's way of opening it.
  frmVer *open() {
    panel.setInputEnabled(false);
    auto *w = new frmVer(panel, libs, availability, QStringLiteral("Zemtropa ver 1.45"),
                         [this](const QUrl &url) { opened.push_back(url); });
    w->show();
    return w;
  }
  void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  EventLog log;
  FakePanel panel{log};
  VersionedLibraries libs;
  LibraryAvailability availability = AllLibraries();
  std::vector<QUrl> opened;
};

TEST_F(FrmVerTest, TheWindowAsLaidOut) {
  libs.versions[LibraryId::Unlha] = 117;
  frmVer *w = open();
  EXPECT_EQ(w->windowTitle(), "Infomation");
  EXPECT_EQ(w->size(), QSize(177, 176)) << "2655 x 2640 twips";
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(w->lblVer()->text(), "Zemtropa ver 1.45");
  EXPECT_EQ(w->lblVer()->geometry(), QRect(8, 16, 145, 17));
  EXPECT_EQ(w->txtVer()->geometry(), QRect(8, 40, 161, 97));
  EXPECT_TRUE(w->txtVer()->isReadOnly());
  EXPECT_EQ(w->txtVer()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(w->txtVer()->toPlainText().contains("UnLha32.dll  v1.17\n"));
  EXPECT_EQ(w->txtVer()->toPlainText().count('\n'), 10);
  const QFontInfo fixed(w->txtVer()->font());
  EXPECT_TRUE(fixed.family() == "IPAGothic" || fixed.family().contains("ゴシック") || fixed.family() == "MS Gothic")
      << fixed.family().toStdString() << ": a fixed-pitch Japanese font lines the versions up";
  EXPECT_NEAR(fixed.pointSizeF(), 9.75, 0.3);
  EXPECT_EQ(w->lblForward()->text(), "ホームページへ");
  EXPECT_EQ(w->lblForward()->geometry(), QRect(8, 152, 81, 13));
  EXPECT_TRUE(w->lblForward()->font().underline());
  EXPECT_EQ(w->lblForward()->palette().color(QPalette::WindowText), QColor(0, 0, 0xC0));
  EXPECT_EQ(w->lblForward()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(w->lblForward()->toolTip().contains("zemtropa_help.html")) << "the tooltip names the page";
  EXPECT_EQ(w->cmdOk()->text(), "閉じる");
  EXPECT_EQ(w->cmdOk()->geometry(), QRect(96, 144, 73, 25));
  EXPECT_EQ(w->picture()->geometry(), QRect(136, 0, 32, 32));
  const QRect f = w->frameGeometry();
  EXPECT_NEAR(f.x() + f.width() / 2.0, (1500 + 4050 / 2.0) / 15, 4) << "centred over the panel";
  EXPECT_NEAR(f.y() + f.height() / 2.0, (1500 + 2805 / 2.0) / 15, 4);
  w->close();
  settle();
}

TEST_F(FrmVerTest, TopmostWhileOpenAndThePanelHandedBackHoweverItCloses) {
  struct Case {
    bool topMost;
    const char *how;
  };
  const Case cases[] = {{true, "閉じる"}, {false, "閉じる"}, {true, "Esc"}, {false, "close box"}};
  for (const Case &c : cases) {
    panel.options[PanelOption::TopMost] = c.topMost;
    panel.topMost = c.topMost;
    frmVer *w = open();
    EXPECT_TRUE(OnTop(w)) << c.how << ": topmost whether or not the option is on";
    EXPECT_FALSE(panel.topMost) << c.how;
    EXPECT_FALSE(panel.enabled);
    if (std::string(c.how) == "閉じる") QTest::mouseClick(w->cmdOk(), Qt::LeftButton);
    else if (std::string(c.how) == "Esc") QTest::keyClick(w->cmdOk(), Qt::Key_Escape);
    else w->close();
    EXPECT_FALSE(w->isVisible()) << c.how;
    EXPECT_TRUE(panel.enabled) << c.how;
    EXPECT_EQ(panel.topMost, c.topMost) << c.how << ": the panel's band follows TopMost again";
    settle();
  }
  // The versions are asked again at each opening.
  EXPECT_EQ(libs.asked[LibraryId::Jack], 4);
}

TEST_F(FrmVerTest, TheLinkOpensTheProgramsOwnHelpPage) {
  frmVer *w = open();
  QTest::mouseClick(w->lblForward(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(ZT_PROGRAM_DIR "/zemtropa_help.html"));
  EXPECT_TRUE(w->isVisible()) << "the window stays open";
  QFile page(opened[0].toLocalFile());
  ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << "the build lays the page in the program folder";
  const QString html = QString::fromUtf8(page.readAll());
  for (const char *topic : {"<html lang=\"ja\"", "charset=\"utf-8\"", "圧縮", "解凍", "検査", "TopMost", "Folder",
                            "Desktop", "Zip", "Tar(gzip)", "何もしない"})
    EXPECT_TRUE(html.contains(QString::fromUtf8(topic))) << topic;
  w->close();
  settle();
}

}  // namespace
}  // namespace zt::testing
