#include "results/frm_chk.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

#include "results/fit_to_width.h"
#include "run_fakes.h"

namespace zt::testing {
namespace {

class FrmChkTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < chk.lstChk()->count(); ++i) out.push_back(chk.lstChk()->item(i)->text().toStdString());
    return out;
  }
  EventLog log;
  FakePanel panel{log};
  frmChk chk{panel};
};

TEST_F(FrmChkTest, InitialLookOfTheWindow) {
  EXPECT_EQ(chk.windowTitle(), "検査結果");
  EXPECT_EQ(chk.lstChk()->objectName(), "lstChk");
  EXPECT_EQ(chk.cmdClose()->text(), "閉じる");
  EXPECT_FALSE(chk.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(chk.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(chk.size(), QSize(313, 215)) << "4695 x 3225 twips";
  EXPECT_EQ(chk.lstChk()->geometry(), QRect(4, 4, 306, 172));
  EXPECT_EQ(chk.cmdClose()->geometry(), QRect(244, 184, 65, 25));
  EXPECT_FALSE(chk.lstChk()->isSortingEnabled());
  const QFontInfo font(chk.lstChk()->font());
  EXPECT_TRUE(font.family() == "IPAGothic" || font.family().contains("ゴシック") || font.family() == "MS Gothic")
      << font.family().toStdString() << ": a fixed-pitch Japanese font";
  EXPECT_NEAR(font.pointSizeF(), 9, 0.5);
}

TEST_F(FrmChkTest, ResizeFollowsTheFormulasAndClampsAtZero) {
  struct Case {
    QSize client;
    QRect list;
    QPoint button;
  };
  // Outer twips = client pixels * 15 + the frame (125 x 375): list Wo - 230, Ho - 1020; button Wo - 1185, Ho - 870.
  const Case cases[] = {
      {{313, 215}, {4, 4, 306, 172}, {242, 182}},
      {{600, 400}, {4, 4, 593, 357}, {529, 367}},
      {{10, 10}, {4, 4, 3, 0}, {0, 0}},
      {{1, 1}, {4, 4, 0, 0}, {0, 0}},
  };
  chk.showWindow();
  for (size_t i = 0; i < std::size(cases); ++i) {
    chk.resize(cases[i].client);
    QApplication::processEvents();
    EXPECT_EQ(chk.size(), cases[i].client) << "case " << i;
    EXPECT_EQ(chk.lstChk()->geometry(), cases[i].list) << "case " << i;
    EXPECT_EQ(chk.cmdClose()->pos(), cases[i].button) << "case " << i;
  }
  chk.unload();
}

TEST_F(FrmChkTest, EveryWayOfClosingHandsThePanelBack) {
  enum How { Button, CloseBox, Unload, UnloadUnseen };
  for (const bool topMost : {true, false}) {
    for (const How how : {Button, CloseBox, Unload, UnloadUnseen}) {
      panel.options[PanelOption::TopMost] = topMost;
      chk.addLine("a line");
      if (how != UnloadUnseen) {
        ShowOverPanel(chk, panel);
        QApplication::processEvents();
        ASSERT_TRUE(chk.isVisible());
        EXPECT_FALSE(panel.enabled);
        EXPECT_EQ(bool(chk.windowHandle()->flags() & Qt::WindowStaysOnTopHint), topMost) << "the window takes the band";
      }
      log.clear();
      switch (how) {
        case Button: chk.cmdClose()->click(); break;
        case CloseBox: chk.close(); break;  // what the window manager's close box asks for
        case Unload:
        case UnloadUnseen: chk.unload(); break;
      }
      QApplication::processEvents();
      const char *desc[] = {"button", "close box", "unload", "unload unseen"};
      EXPECT_FALSE(chk.isVisible()) << desc[how];
      EXPECT_EQ(log, (EventLog{topMost ? "panel topmost" : "panel notopmost", "panel enable"}))
          << desc[how] << ": the band is re-applied first, then the panel enabled";
      EXPECT_EQ(chk.lstChk()->count(), 0) << desc[how] << ": the lines go with the window";
      EXPECT_TRUE(panel.enabled);
      if (chk.windowHandle()) {
        EXPECT_FALSE(chk.windowHandle()->flags() & Qt::WindowStaysOnTopHint) << desc[how] << ": band given back";
      }
    }
  }
}

TEST_F(FrmChkTest, CentredOverThePanelByOuterSizes) {
  panel.rect = {1500, 3000, 6000, 4500};
  chk.resize(300, 200);
  CentreOver(chk, panel);
  const TwipRect g = chk.outerRectTwips();
  EXPECT_NEAR(g.left, 1500 + 3000 - g.width / 2, 15);
  EXPECT_NEAR(g.top, 3000 + 2250 - g.height / 2, 15);
}

TEST_F(FrmChkTest, CentredOverAPanelInTheScreenCornerStaysOnTheScreen) {
  // A fresh start puts the panel at 0,0: centring the larger result window over it would put its left
  // and top edges off the screen.
  panel.rect = {0, 0, 4050, 2805};
  chk.resize(313, 215);
  CentreOver(chk, panel);
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect outer = chk.frameGeometry();
  EXPECT_GE(outer.left(), room.left()) << "the window must not hang off the screen's left edge";
  EXPECT_GE(outer.top(), room.top()) << "the window must not hang off the screen's top edge";
  EXPECT_LE(outer.right(), room.right());
}

TEST_F(FrmChkTest, LinesKeepTheirOrderAndTheKindColumnLinesUpInTheFont) {
  const std::string paths[] = {"/a.lzh", "/home/user/ダウンロード/とても長い名前のアーカイブ.lzh",
                               "/home/user/ｱｰｶｲﾌﾞ/ﾃｽﾄ.zip", "/t/\xff\xfe.zip", "/t/資料.cab",
                               "/home/写真写真写真写真写真写真写真写真写真写真.zip"};
  for (const std::string &p : paths) chk.addLine(ResultLine(p, "LZH", "正常"));
  chk.addLine("provisional");
  chk.removeLastLine();
  ASSERT_EQ(chk.lstChk()->count(), static_cast<int>(std::size(paths)));
  const QFontMetricsF metrics(chk.lstChk()->font());
  const double want = metrics.horizontalAdvance(QString(30, QChar(' ')));
  for (int i = 0; i < chk.lstChk()->count(); ++i) {
    const QString text = chk.lstChk()->item(i)->text();
    EXPECT_EQ(text.toStdString(), ResultLine(paths[i], "LZH", "正常")) << "line " << i;
    const QString before = text.left(text.lastIndexOf(QStringLiteral("LZH")));
    EXPECT_NEAR(metrics.horizontalAdvance(before), want, 0.5)
        << "line " << i << " " << text.toStdString() << ": the kind column must start at the same place";
  }
}

}  // namespace
}  // namespace zt::testing
