#include "panel/frm_main.h"

#include "app/startup.h"
#include "platform/settings.h"
#include "panel/panel_texts.h"
#include "platform/qt_state.h"
#include "platform/system_colours.h"
#include "scoped_env.h"
#include "send_drop.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QColorDialog>
#include <QWindow>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cmath>

QT_BEGIN_NAMESPACE
void PrintTo(const QRect &r, std::ostream *os) { *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height(); }
void PrintTo(const QSize &s, std::ostream *os) { *os << s.width() << "x" << s.height(); }
QT_END_NAMESPACE

namespace zt {
namespace {

struct RecordingDispatcher : DropDispatcher {
  struct Call { std::string zone; DropData drop; };
  std::vector<Call> calls;
  void compressDrop(const DropData &d) override { calls.push_back({"compress", d}); }
  void extractDrop(const DropData &d) override { calls.push_back({"extract", d}); }
  void testDrop(const DropData &d) override { calls.push_back({"test", d}); }
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    SetAppFolder(m_dir.path().toStdString() + "/");
    m_panel = std::make_unique<frmMain>();
    m_panel->setDropDispatcher(&m_dispatcher);
    m_panel->setEndProgram([this] { ++m_ended; });
  }
  void TearDown() override {
    m_panel.reset();
    SetAppFolder("");
  }
  template <typename T = QWidget>
  T *child(const char *name) const {
    T *w = m_panel->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QAction *action(const char *name) const {
    QAction *a = m_panel->setupMenu()->findChild<QAction *>(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // Sends a drop of these URLs to a control, as the window system would after a drag.
  void drop(QWidget *target, const QList<QUrl> &urls, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
            bool *accepted = nullptr) {
    const bool taken = testing::SendDrop(target, urls, actions);
    if (accepted) *accepted = taken;
  }
  std::string path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)).toStdString(); }

  QTemporaryDir m_dir;
  std::unique_ptr<frmMain> m_panel;
  RecordingDispatcher m_dispatcher;
  int m_ended = 0;
};

TEST_F(PanelTest, ControlsCarryTheirCaptionsAndTooltips) {
  EXPECT_EQ(m_panel->objectName(), "frmMain");
  EXPECT_EQ(m_panel->windowTitle(), "Zemtropa");
  struct Case { const char *name; const char *text; const char *tip; } cases[] = {
      {"lbl1", "圧縮", "ここにファイルをドロップすると圧縮します"},
      {"lbl2", "解凍", "ここにファイルをドロップすると解凍します"},
      {"lbl3", "検査", "ここにファイルをドロップすると検査します"},
      {"lblLogo", "Zemtropa ver 1.45", "Jpeg、Bmpで壁紙、Wクリックで壁紙なし"},
      {"lblDll", "Supported", ""},
      {"chkTop", "TopMost", "ウインドウを常に表示する場合チェックして下さい"},
      {"chkFolder", "Folder", "解凍時に圧縮ファイル名のフォルダを作るならチェックして下さい"},
      {"chkDesktop", "Desktop", "圧縮、解凍先をデスクトップにする際チェックして下さい"},
  };
  for (const Case &c : cases) {
    QWidget *w = child(c.name);
    ASSERT_NE(w, nullptr);
    const QString text = qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text()
                                                   : qobject_cast<QAbstractButton *>(w)->text();
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.tip)) << c.name;
  }
  for (const char *t : {"chkTop", "chkFolder", "chkDesktop"}) {
    auto *b = child<QPushButton>(t);
    EXPECT_TRUE(b->isCheckable()) << t << " stays pressed while on";
    EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(0, 0, 255)) << t;
  }
  for (const char *s : {"shp1a", "shp1b", "shp2a", "shp2b", "shp3a", "shp3b", "imgBack"}) EXPECT_NE(child(s), nullptr);
  m_panel->setLibraryTooltip("Lzh Zip Cab");
  EXPECT_EQ(child("lblDll")->toolTip(), "Lzh Zip Cab");
}

TEST_F(PanelTest, SetupMenuHasEveryItemInOrder) {
  struct Item { const char *name; const char *caption; bool checkable; };
  const Item top[] = {{"mnuSetPanel", "簡易設定", false}, {"mnuSep", "", false}, {"mnuVer", "バージョン情報", false}};
  const Item sub[] = {
      {"mnuDblFolder", "解凍時重複フォルダ抑制", true}, {"mnuFolderOpen", "解凍後フォルダ開く", true},
      {"mnuErrRep", "常に解凍結果を表示", true},       {"mnuErrRepPac", "常に圧縮結果を表示", true},
      {"mnuSep3", "", false},                         {"mnuClrLine", "境界線を消す", true},
      {"mnuClrTxt", "説明を消す", true},              {"mnuSetTxt", "説明の色", false},
      {"mnuClrLogo", "ロゴを消す", true},             {"mnuSetLogo", "ロゴの色設定", false},
      {"mnuClrDll", "使用可能DLLを消す", true},       {"mnuSetDll", "使用可能DLLの色", false},
      {"mnuSetBack", "ウインドウの色", false},        {"mnuSep2", "", false},
      {"mnuSetJack", "Jack32.dllの設定", false},
  };
  auto check = [](const QList<QAction *> &got, const auto &want, const char *where) {
    ASSERT_EQ(got.size(), static_cast<qsizetype>(std::size(want))) << where;
    for (std::size_t i = 0; i < std::size(want); ++i) {
      const QAction *a = got[static_cast<qsizetype>(i)];
      EXPECT_EQ(a->objectName(), want[i].name) << where << " item " << i;
      EXPECT_EQ(a->isSeparator(), *want[i].caption == '\0') << want[i].name;
      if (!a->isSeparator()) {
        EXPECT_EQ(a->text(), QString::fromUtf8(want[i].caption)) << want[i].name;
      }
      EXPECT_EQ(a->isCheckable(), want[i].checkable) << want[i].name;
    }
  };
  QMenu *menu = m_panel->setupMenu();
  EXPECT_EQ(menu->objectName(), "mnuSetup");
  EXPECT_EQ(menu->title(), "設定");
  check(menu->actions(), top, "mnuSetup");
  ASSERT_NE(menu->actions().front()->menu(), nullptr) << "簡易設定 is a submenu";
  check(menu->actions().front()->menu()->actions(), sub, "mnuSetPanel");
}

TEST_F(PanelTest, ControlsFollowTheLayoutInPixelsAndTinySizesMoveNothing) {
  m_panel->show();
  m_panel->resize(400, 300);  // 6000 x 4500 twips
  struct Case { const char *name; QRect want; } cases[] = {
      {"lbl1", {3, 3, 193, 143}},     {"lbl2", {207, 3, 193, 143}},  {"lbl3", {3, 157, 193, 143}},
      {"shp2a", {203, 0, 197, 147}},  {"shp2b", {204, 1, 197, 147}}, {"shp3a", {0, 152, 197, 147}},
      {"shp3b", {1, 153, 197, 147}},  {"lblLogo", {348, 222, 49, 25}}, {"chkTop", {352, 249, 49, 17}},
      {"chkFolder", {352, 266, 49, 17}}, {"chkDesktop", {352, 283, 49, 17}}, {"lblDll", {287, 287, 57, 17}},
  };
  for (const Case &c : cases) EXPECT_EQ(child(c.name)->geometry(), c.want) << c.name;
  m_panel->resize(6, 600);  // 90 twips wide: nothing moves
  for (const Case &c : cases) EXPECT_EQ(child(c.name)->geometry(), c.want) << c.name << " after a tiny resize";
  m_panel->resize(12, 12);  // 180 twips: zones clamp at zero size, bevels are 40 twips
  EXPECT_EQ(child("lbl1")->size(), QSize(0, 0));
  EXPECT_EQ(child("shp1a")->size(), QSize(3, 3));
}

TEST_F(PanelTest, RightReleaseOpensTheMenuExceptOverTheToggles) {
  m_panel->show();
  QMenu *menu = m_panel->setupMenu();
  struct Case { const char *name; Qt::MouseButton button; bool opens; } cases[] = {
      {"frmMain", Qt::RightButton, true}, {"lbl1", Qt::RightButton, true},    {"lbl2", Qt::RightButton, true},
      {"lbl3", Qt::RightButton, true},    {"lblLogo", Qt::RightButton, true}, {"lblDll", Qt::RightButton, true},
      {"imgBack", Qt::RightButton, true}, {"chkTop", Qt::RightButton, false}, {"chkFolder", Qt::RightButton, false},
      {"chkDesktop", Qt::RightButton, false}, {"lbl1", Qt::LeftButton, false}, {"frmMain", Qt::MiddleButton, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    QWidget *w = std::string_view(c.name) == "frmMain" ? m_panel.get() : child(c.name);
    const QPoint at = std::string_view(c.name) == "frmMain" ? QPoint(1, 1) : w->rect().center();
    QTest::mousePress(w, c.button, Qt::NoModifier, at);
    EXPECT_FALSE(menu->isVisible()) << "case " << i << ": the press alone opens nothing";
    QTest::mouseRelease(w, c.button, Qt::NoModifier, at);
    EXPECT_EQ(menu->isVisible(), c.opens) << "case " << i << " " << c.name;
    menu->hide();
  }
  EXPECT_TRUE(m_dispatcher.calls.empty()) << "a click is no drop";
  for (const char *t : {"chkTop", "chkFolder", "chkDesktop"})
    EXPECT_EQ(child<QPushButton>(t)->isChecked(), false) << t << ": a right click does not toggle";
}

struct PanelState {
  std::array<bool, 11> options;
  std::array<int32_t, 4> colours;
  QString captions;
  std::array<bool, 3> visible;
  bool operator==(const PanelState &) const = default;
};

PanelState Snapshot(frmMain &p) {
  PanelState s{};
  for (int i = 0; i < 11; ++i) s.options[static_cast<std::size_t>(i)] = p.option(static_cast<PanelOption>(i));
  for (int i = 0; i < 4; ++i) s.colours[static_cast<std::size_t>(i)] = p.colour(static_cast<PanelColour>(i));
  for (const char *n : {"lbl1", "lbl2", "lbl3"}) s.captions += p.findChild<QLabel *>(QString::fromLatin1(n))->text();
  s.visible = {!p.findChild<QWidget *>("shp1a")->isHidden(), !p.findChild<QWidget *>("lblLogo")->isHidden(),
               !p.findChild<QWidget *>("lblDll")->isHidden()};
  return s;
}

TEST_F(PanelTest, OptionItemsOnlyFlipTheirMarks) {
  struct Case { const char *name; PanelOption option; } cases[] = {
      {"mnuDblFolder", PanelOption::DblFolder}, {"mnuFolderOpen", PanelOption::FolderOpen},
      {"mnuErrRep", PanelOption::ErrRep},       {"mnuErrRepPac", PanelOption::ErrRepPac}};
  for (const Case &c : cases) {
    PanelState want = Snapshot(*m_panel);
    const auto idx = static_cast<std::size_t>(c.option);
    for (int round = 0; round < 2; ++round) {
      action(c.name)->trigger();
      want.options[idx] = !want.options[idx];
      EXPECT_EQ(Snapshot(*m_panel), want) << c.name << " round " << round;
    }
  }
  EXPECT_TRUE(m_dispatcher.calls.empty());
}

TEST_F(PanelTest, HideCommandsHideAndGreyOutTheirColourCommand) {
  action("mnuClrTxt")->trigger();
  EXPECT_EQ(child<QLabel>("lbl1")->text(), "");
  EXPECT_EQ(child<QLabel>("lbl3")->text(), "");
  EXPECT_FALSE(action("mnuSetTxt")->isEnabled());
  action("mnuClrTxt")->trigger();
  EXPECT_EQ(child<QLabel>("lbl2")->text(), "解凍");
  EXPECT_TRUE(action("mnuSetTxt")->isEnabled());

  struct Case { const char *command, *colourCommand, *element; } cases[] = {
      {"mnuClrLogo", "mnuSetLogo", "lblLogo"}, {"mnuClrDll", "mnuSetDll", "lblDll"}, {"mnuClrLine", nullptr, "shp3b"}};
  for (const Case &c : cases) {
    action(c.command)->trigger();
    EXPECT_TRUE(child(c.element)->isHidden()) << c.command;
    if (c.colourCommand) {
      EXPECT_FALSE(action(c.colourCommand)->isEnabled()) << c.command;
    }
    action(c.command)->trigger();
    EXPECT_FALSE(child(c.element)->isHidden()) << c.command;
    if (c.colourCommand) {
      EXPECT_TRUE(action(c.colourCommand)->isEnabled()) << c.command;
    }
  }
  // Start-up's way: hidden and marked, and the colour command stays usable.
  m_panel->setOption(PanelOption::ClrLogo, true);
  EXPECT_TRUE(child("lblLogo")->isHidden());
  EXPECT_TRUE(action("mnuClrLogo")->isChecked());
  EXPECT_TRUE(action("mnuSetLogo")->isEnabled());
  action("mnuClrLogo")->trigger();
  EXPECT_FALSE(child("lblLogo")->isHidden()) << "unmarking after such a start shows the logo";
}

TEST_F(PanelTest, ZoneDropsReachTheirRunAfterTheDropEventHasReturned) {
  const QList<QUrl> urls{QUrl::fromEncoded("file:///tmp/b%20b.lzh"), QUrl::fromEncoded("file:///tmp/caf%E9.zip"),
                         QUrl::fromEncoded("file:///tmp/a.lzh")};
  const std::vector<std::string> want{"/tmp/b b.lzh", "/tmp/caf\xE9.zip", "/tmp/a.lzh"};
  struct Case { const char *zone, *run; } cases[] = {{"lbl1", "compress"}, {"lbl2", "extract"}, {"lbl3", "test"}};
  for (const Case &c : cases) {
    m_dispatcher.calls.clear();
    bool accepted = false;
    drop(child(c.zone), urls, Qt::CopyAction | Qt::MoveAction, &accepted);
    EXPECT_TRUE(accepted) << c.zone;
    EXPECT_TRUE(m_dispatcher.calls.empty()) << c.zone << ": the run must not start inside the drop event";
    QCoreApplication::processEvents();
    ASSERT_EQ(m_dispatcher.calls.size(), 1u) << c.zone;
    EXPECT_EQ(m_dispatcher.calls[0].zone, c.run);
    EXPECT_EQ(m_dispatcher.calls[0].drop.paths, want) << c.zone;
  }
  // Captions hidden: the zones still take drops.
  action("mnuClrTxt")->trigger();
  m_dispatcher.calls.clear();
  drop(child("lbl3"), {QUrl::fromEncoded("trash:///x.lzh")});
  QCoreApplication::processEvents();
  ASSERT_EQ(m_dispatcher.calls.size(), 1u);
  EXPECT_EQ(m_dispatcher.calls[0].zone, "test");
  EXPECT_FALSE(m_dispatcher.calls[0].drop.paths.has_value()) << "a non-local URL is a drop without a file list";
}

// Under X11 a source that stops serving once its drop is sent leaves the drop's own data request
// unanswered (Qt waits 5 s, then reads nothing); the list read on entering stands in. It never outlives
// its drag: a drag that left is forgotten, and the next drag without a list drops as one.
TEST_F(PanelTest, DropWhoseDataReadsEmptyUsesTheListReadWhenTheDragEntered) {
  QWidget *zone = child("lbl2");
  QMimeData entered, empty;
  entered.setUrls({QUrl::fromLocalFile("/tmp/x.lzh")});
  struct Case { bool leaveFirst; std::optional<std::vector<std::string>> want; } cases[] = {
      {false, std::vector<std::string>{"/tmp/x.lzh"}}, {true, std::nullopt}};
  for (const Case &c : cases) {
    m_dispatcher.calls.clear();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &entered, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "leave first: " << c.leaveFirst;
    if (c.leaveFirst) {
      QDragLeaveEvent leave;
      QApplication::sendEvent(zone, &leave);
      QDragEnterEvent next(QPoint(5, 5), Qt::CopyAction, &empty, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(zone, &next);
    }
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &empty, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &dropEvent);
    EXPECT_TRUE(dropEvent.isAccepted()) << "leave first: " << c.leaveFirst;
    QCoreApplication::processEvents();
    ASSERT_EQ(m_dispatcher.calls.size(), 1u);
    EXPECT_EQ(m_dispatcher.calls[0].drop.paths, c.want) << "leave first: " << c.leaveFirst;
  }
}

// Each read of a drag's data is a round trip to the source, which may no longer answer at the drop.
TEST_F(PanelTest, DropTakesTheListReadOnEnteringWithoutAskingTheSourceAgain) {
  struct CountingMime : QMimeData {
    mutable int reads = 0;
    QVariant retrieveData(const QString &type, QMetaType meta) const override {
      if (type == QLatin1String("text/uri-list")) ++reads;
      return QMimeData::retrieveData(type, meta);
    }
  } mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/one.zip"), QUrl::fromLocalFile("/tmp/two.lzh")});
  QWidget *zone = child("lbl3");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(zone, &enter);
  ASSERT_TRUE(enter.isAccepted());
  const int readsOnEntering = mime.reads;
  EXPECT_GE(readsOnEntering, 1) << "the list is read while the drag lasts";
  QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(zone, &move);
  QDropEvent dropEvent(QPointF(6, 6), Qt::CopyAction | Qt::MoveAction, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(zone, &dropEvent);
  EXPECT_TRUE(dropEvent.isAccepted());
  EXPECT_EQ(dropEvent.dropAction(), Qt::CopyAction) << "copy, whatever the source proposed";
  EXPECT_EQ(mime.reads, readsOnEntering) << "neither moving nor dropping asks the source again";
  QCoreApplication::processEvents();
  ASSERT_EQ(m_dispatcher.calls.size(), 1u);
  EXPECT_EQ(m_dispatcher.calls[0].drop.paths, (std::vector<std::string>{"/tmp/one.zip", "/tmp/two.lzh"}));
}

TEST_F(PanelTest, ADropQueuedBehindARunThatHoldsThePanelIsRefused) {
  // The first run leaves its window open and the panel disabled, as a test run does.
  struct HoldingDispatcher : RecordingDispatcher {
    Panel *panel = nullptr;
    void extractDrop(const DropData &d) override {
      RecordingDispatcher::extractDrop(d);
      panel->setInputEnabled(false);
    }
  } holding;
  holding.panel = m_panel.get();
  m_panel->setDropDispatcher(&holding);
  m_panel->show();
  bool first = false, second = false, onDisabled = true;
  drop(child("lbl2"), {QUrl::fromLocalFile("/tmp/a.lzh")}, Qt::CopyAction, &first);
  drop(child("lbl3"), {QUrl::fromLocalFile("/tmp/b.lzh")}, Qt::CopyAction, &second);  // before the loop turns
  EXPECT_TRUE(first && second) << "both were taken while the panel was still enabled";
  QCoreApplication::processEvents();
  ASSERT_EQ(holding.calls.size(), 1u) << "only the first drop starts a run";
  EXPECT_EQ(holding.calls[0].zone, "extract");
  drop(child("lbl3"), {QUrl::fromLocalFile("/tmp/c.lzh")}, Qt::CopyAction, &onDisabled);
  QCoreApplication::processEvents();
  EXPECT_FALSE(onDisabled) << "a drop on the disabled panel is refused";
  EXPECT_EQ(holding.calls.size(), 1u);
  m_panel->setInputEnabled(true);
  drop(child("lbl3"), {QUrl::fromLocalFile("/tmp/d.lzh")}, Qt::CopyAction);
  QCoreApplication::processEvents();
  EXPECT_EQ(holding.calls.size(), 2u) << "enabled again, the panel takes drops again";
}

TEST_F(PanelTest, MoveOnlyDragIsRefusedSoTheSourceKeepsItsFiles) {
  bool accepted = true;
  drop(child("lbl2"), {QUrl::fromLocalFile("/tmp/a.lzh")}, Qt::MoveAction, &accepted);
  QCoreApplication::processEvents();
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(m_dispatcher.calls.empty());
}

TEST_F(PanelTest, TopMostFollowsTheToggleWithoutRecreatingTheWindow) {
  m_panel->show();
  const WId id = m_panel->winId();
  auto onTop = [&] { return m_panel->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint); };
  m_panel->setOption(PanelOption::TopMost, true);
  EXPECT_TRUE(onTop());
  EXPECT_TRUE(child<QPushButton>("chkTop")->isChecked());
  QTest::mouseClick(child("chkTop"), Qt::LeftButton);
  EXPECT_FALSE(m_panel->option(PanelOption::TopMost));
  EXPECT_FALSE(onTop()) << "unchecking releases the band at once";
  QTest::mouseClick(child("chkTop"), Qt::LeftButton);
  EXPECT_TRUE(onTop());
  m_panel->setTopMostBand(false);  // a secondary window takes the band; focusing the toggle gives it back
  child("chkTop")->setFocus();
  QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(child("chkTop"), &focusIn);
  EXPECT_TRUE(onTop());
  EXPECT_EQ(m_panel->winId(), id);
  EXPECT_TRUE(m_panel->isVisible());
}

TEST_F(PanelTest, GeometryRoundTripsInTwips) {
  m_panel->setLeft(1500);
  m_panel->setTop(-300);
  m_panel->setOuterHeight(2805);
  m_panel->setOuterWidth(4050);
  const TwipRect g = m_panel->outerRectTwips();
  EXPECT_EQ(g.left, 1500);
  EXPECT_EQ(g.top, -300);
  EXPECT_EQ(g.width, 4050);
  EXPECT_EQ(g.height, 2805);
  EXPECT_GT(m_panel->screenWidth(), 0);
  EXPECT_EQ(std::fmod(m_panel->screenHeight(), 15.0), 0.0) << "screen twips are logical pixels x 15";
}

TEST_F(PanelTest, ColoursDecodeRgbAndSystemValuesAndRoundTrip) {
  EXPECT_EQ(m_panel->colour(PanelColour::Explain), static_cast<int32_t>(0x80000008u));
  EXPECT_EQ(m_panel->colour(PanelColour::Dll), 0xFF0000);
  EXPECT_EQ(child("lblDll")->palette().color(QPalette::WindowText), QColor(0, 0, 255)) << "0x00FF0000 is blue";
  EXPECT_EQ(child("lbl1")->palette().color(QPalette::WindowText), m_panel->palette().color(QPalette::WindowText));
  m_panel->setColour(PanelColour::Explain, 0x0000FF);  // 0x00BBGGRR: red
  for (const char *z : {"lbl1", "lbl2", "lbl3"})
    EXPECT_EQ(child(z)->palette().color(QPalette::WindowText), QColor(255, 0, 0)) << z;
  m_panel->setColour(PanelColour::Logo, static_cast<int32_t>(0x80000012u));
  EXPECT_EQ(child("lblLogo")->palette().color(QPalette::WindowText), m_panel->palette().color(QPalette::ButtonText));
  EXPECT_EQ(m_panel->colour(PanelColour::Logo), static_cast<int32_t>(0x80000012u)) << "kept as the system colour";
  EXPECT_EQ(ResolveColour(static_cast<int32_t>(0x8000000Fu), m_panel->palette()), m_panel->palette().color(QPalette::Button));
}

TEST_F(PanelTest, ColourCommandsKeepCustomColoursOnlyWhenConfirmed) {
  std::optional<int32_t> answer;
  m_panel->setColourChooser([&](std::array<int32_t, 16> &custom) -> std::optional<int32_t> {
    EXPECT_EQ(custom[0], 0) << "custom colours start black";
    if (answer) custom[3] = 0x123456;
    return answer;
  });
  answer = std::nullopt;
  action("mnuSetBack")->trigger();
  EXPECT_EQ(m_panel->colour(PanelColour::Back), static_cast<int32_t>(0x8000000Fu)) << "cancel changes nothing";
  EXPECT_EQ(m_panel->customColors()[3], 0);
  answer = 0x00FF00;
  action("mnuSetTxt")->trigger();
  EXPECT_EQ(m_panel->colour(PanelColour::Explain), 0x00FF00);
  EXPECT_EQ(child("lbl2")->palette().color(QPalette::WindowText), QColor(0, 255, 0));
  EXPECT_EQ(m_panel->customColors()[3], 0x123456);
  EXPECT_EQ(m_panel->colour(PanelColour::Logo), static_cast<int32_t>(0x80000012u)) << "only the target changes";
}

// The real chooser: opened on black with the panel's own custom colours, which come back only on OK.
TEST_F(PanelTest, ColourDialogStartsOnBlackAndHandsCustomColoursBackOnlyOnOk) {
  struct Case { bool ok; } cases[] = {{false}, {true}};
  for (const Case &c : cases) {
    QColor seenInitial, seenCustom5;
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seenInitial = dialog->currentColor();
      seenCustom5 = QColorDialog::customColor(5);
      QColorDialog::setCustomColor(5, QColor(1, 2, 3));  // the user edits a custom colour
      dialog->setCurrentColor(QColor(10, 20, 30));
      if (c.ok) dialog->accept(); else dialog->reject();
    });
    action("mnuSetDll")->trigger();
    EXPECT_EQ(seenInitial, QColor(Qt::black)) << "ok " << c.ok;
    EXPECT_EQ(seenCustom5, QColor(Qt::black)) << "a cancelled edit is not handed to the next dialog";
    EXPECT_EQ(m_panel->colour(PanelColour::Dll), c.ok ? 0x1E140A : 0xFF0000) << "ok " << c.ok;
    EXPECT_EQ(m_panel->customColors()[5], c.ok ? 0x030201 : 0) << "ok " << c.ok;
  }
}

// The custom colours live in the panel's memory for one run; Qt's dialog would keep them in a file of its own.
TEST_F(PanelTest, TheColourDialogWritesNothingOutsideTheSettingsFile) {
  QTemporaryDir home;
  const testing::ScopedEnv homeVar("HOME", home.path().toStdString()),
      config("XDG_CONFIG_HOME", home.path().toStdString() + "/.config");
  KeepQtStateInMemory();  // as the program does at start-up
  for (int round = 0; round < 2; ++round) {
    QColor seenCustom7;
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seenCustom7 = QColorDialog::customColor(7);
      QColorDialog::setCustomColor(7, QColor(7, 8, 9));
      dialog->setCurrentColor(QColor(10, 20, 30));
      dialog->accept();
    });
    action("mnuSetBack")->trigger();
    EXPECT_EQ(seenCustom7, round == 0 ? QColor(Qt::black) : QColor(7, 8, 9)) << "round " << round;
  }
  EXPECT_EQ(m_panel->customColors()[7], 0x090807) << "kept by the panel from one dialog to the next";
  std::vector<std::string> written;
  for (const auto &e : std::filesystem::recursive_directory_iterator(home.path().toStdString()))
    written.push_back(e.path().string());
  EXPECT_EQ(written, std::vector<std::string>{}) << "nothing outside the settings file";
}

TEST_F(PanelTest, PictureDroppedOnTheLogoBecomesTheWallpaperAndSizesTheClientArea) {
  QImage bmp(200, 100, QImage::Format_RGB32);
  bmp.fill(Qt::darkCyan);
  ASSERT_TRUE(bmp.save(QString::fromStdString(path("wall.bmp")), "BMP"));
  QImage jpg(40, 30, QImage::Format_RGB32);
  jpg.fill(Qt::red);
  ASSERT_TRUE(jpg.save(QString::fromStdString(path("other.jpg")), "JPG"));
  QFile gif(QString::fromStdString(path("pic.gif")));
  ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
  gif.write("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
  gif.close();
  m_panel->show();
  QWidget *logo = child("lblLogo");

  drop(logo, {QUrl::fromLocalFile(QString::fromStdString(path("wall.bmp"))),
              QUrl::fromLocalFile(QString::fromStdString(path("other.jpg")))});
  EXPECT_FALSE(m_panel->hasWallpaper()) << "not inside the drop event";
  QCoreApplication::processEvents();
  EXPECT_TRUE(m_panel->hasWallpaper());
  EXPECT_EQ(m_panel->size(), QSize(200, 100)) << "the client area takes the first picture's size";
  EXPECT_EQ(child("imgBack")->geometry(), QRect(0, 0, 200, 100));
  EXPECT_EQ(m_panel->currentLayout()[PanelControl::lbl2].left, 1500 + 100) << "laid out for 3000 x 1500 twips";
  EXPECT_EQ(ReadSetting("Main", "Back", "?"), path("wall.bmp"));
  EXPECT_TRUE(m_dispatcher.calls.empty()) << "the logo is no zone";

  struct Refused { const char *why; QList<QUrl> urls; } refused[] = {
      {"a GIF", {QUrl::fromLocalFile(QString::fromStdString(path("pic.gif")))}},
      {"not a picture", {QUrl::fromLocalFile(m_dir.path())}},
      {"missing", {QUrl::fromLocalFile(QString::fromStdString(path("none.jpg")))}},
      {"no file list", {QUrl::fromEncoded("trash:///x.jpg")}},
  };
  for (const Refused &r : refused) {
    drop(logo, r.urls);
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadSetting("Main", "Back", "?"), path("wall.bmp")) << r.why;
    EXPECT_EQ(child("imgBack")->size(), QSize(200, 100)) << r.why;
  }

  QTest::mouseDClick(logo, Qt::LeftButton);
  EXPECT_FALSE(m_panel->hasWallpaper());
  EXPECT_EQ(ReadSetting("Main", "Back", "?"), "");
  EXPECT_EQ(m_panel->size(), QSize(200, 100)) << "the window keeps its size";
}

TEST_F(PanelTest, WallpaperIsReadByItsContentWhateverItsNameSays) {
  // A folder whose name is not UTF-8 (Latin-1 "café"), as a CP932 or Latin-1 disk gives it.
  const std::string odd = path("caf") + "\xE9";
  ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
  auto save = [](const std::string &file, const char *format, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QFile out;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd >= 0 && out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) && image.save(&out, format);
  };
  struct Case { std::string file; const char *format; QSize size; } cases[] = {
      {path("bmp_named.jpg"), "BMP", {31, 17}},
      {path("jpeg_named.bmp"), "JPG", {23, 19}},
      {path("no_suffix"), "BMP", {13, 11}},
      {odd + "/wall.bmp", "BMP", {29, 7}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    ASSERT_TRUE(save(c.file, c.format, c.size)) << "case " << i;
    EXPECT_TRUE(m_panel->loadWallpaper(c.file)) << "case " << i;
    EXPECT_EQ(child("imgBack")->size(), c.size) << "case " << i << ": shown at its own size";
  }
  const std::string broken = path("broken.jpg");
  QFile half(QString::fromStdString(broken));
  ASSERT_TRUE(half.open(QIODevice::WriteOnly));
  half.write("\xFF\xD8\xFF\xE0 not a picture after all");
  half.close();
  EXPECT_FALSE(m_panel->loadWallpaper(broken));
  EXPECT_FALSE(m_panel->hasWallpaper()) << "a file no reader understands leaves no wallpaper";
  ::unlink((odd + "/wall.bmp").c_str());  // QTemporaryDir cannot spell this folder's name
  ::rmdir(odd.c_str());
}

TEST_F(PanelTest, NarrowLabelsTakeTheLargestQuarterPointSizeAtWhichEachWordFits) {
  struct Case { const char *name; double widthTwips; } cases[] = {{"lblLogo", 735}, {"lblDll", 855}};
  for (const Case &c : cases) {
    auto *label = child<QLabel>(c.name);
    ASSERT_NE(label, nullptr);
    const int width = static_cast<int>(std::lround(c.widthTwips / 15));
    const QStringList words = label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto fits = [&](double points) {
      QFont f = label->font();
      f.setPointSizeF(points);
      const QFontMetrics m(f);
      return std::all_of(words.begin(), words.end(), [&](const QString &w) { return m.horizontalAdvance(w) <= width; });
    };
    const double size = label->font().pointSizeF();
    EXPECT_LE(size, m_panel->font().pointSizeF()) << c.name << " never grows beyond the panel's size";
    if (size > 6.5) {
      EXPECT_TRUE(fits(size)) << c.name << " at " << size;
    }
    if (size < m_panel->font().pointSizeF()) {
      EXPECT_FALSE(fits(size + 0.25)) << c.name << " at " << size << " could have been a quarter point larger";
    }
  }
}

TEST_F(PanelTest, ClosingSavesTheSettingsThenEndsTheProgram) {
  // As start-up does it: the outer size is asked for while the window has no frame yet.
  m_panel->setOuterHeight(2805);
  m_panel->setOuterWidth(4050);
  m_panel->show();
  QCoreApplication::processEvents();
  m_panel->setOption(PanelOption::ErrRep, true);
  m_panel->setColour(PanelColour::Back, 0x00ABCDEF);
  int endedWhenSaved = -1;
  m_panel->setSaveOnClose([&](const Panel &p) {
    endedWhenSaved = m_ended;
    SavePanelSettingsOnClose(p);
  });
  m_panel->close();
  EXPECT_EQ(endedWhenSaved, 0) << "the settings are saved before the program ends";
  EXPECT_EQ(m_ended, 1);
  EXPECT_EQ(ReadSetting("Main", "ErrRep", "?"), "-1");
  EXPECT_EQ(ReadSetting("Main", "ClBack", "?"), std::to_string(0x00ABCDEF));
  EXPECT_EQ(ReadSetting("Main", "Width", "?"), "4050") << "the outer size asked for, frame included";
  EXPECT_EQ(ReadSetting("Main", "Height", "?"), "2805");
}

}  // namespace
}  // namespace zt
