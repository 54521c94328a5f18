// The compression dialog and the split settings offscreen, with real widgets over the fakes.
#include "compress/frm_in_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <gtest/gtest.h>

#include "compress/compression_windows.h"
#include "compress/frm_jack.h"
#include "compression_fixture.h"

namespace fs = std::filesystem;

namespace zt::testing {
namespace {

bool OnTop(QWidget *w) { return w->windowHandle() && (w->windowHandle()->flags() & Qt::WindowStaysOnTopHint); }

std::vector<std::string> Texts(const QListWidget *list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

frmJack *OpenSplitSettings() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *jack = qobject_cast<frmJack *>(w); jack && jack->isVisible()) return jack;
  return nullptr;
}

// Lets deleteLater and the other posted events of closed windows happen.
void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

const std::vector<std::string> kLhaEntries = {"Lha",
                                              "DOS用 DosSFX 自己解凍",
                                              "Win3.1用 WinSFX 自己解凍",
                                              "Win3.1用 WinSFXM 自己解凍",
                                              "Win9x/NT用 WinSFX 自己解凍",
                                              "Win9x/NT用 WinSFXM 自己解凍"};

class InBoxTest : public CompressionFixture {
 protected:
  InBoxTest() : CompressionFixture(AllLibraries()) {}
  void SetUp() override {
    CompressionFixture::SetUp();
    WriteFile(base + "a.txt", "text a");
    WriteFile(base + "b.txt", "text b");
    fs::create_directories(base + "pics");
    panel.options[PanelOption::TopMost] = true;
  }
  void TearDown() override {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (qobject_cast<frmInBox *>(w) || qobject_cast<frmJack *>(w)) delete w;
    CompressionFixture::TearDown();
  }
  // What a drop on "圧縮" does, up to the dialog being open.
  frmInBox *drop(std::vector<std::string> paths) {
    CompressDrop(DropData{std::move(paths)}, panel, windows);
    return windows.dialog();
  }

  FakeLibraries libs{log};
  CompressionWindows windows{panel, libs, availability, window};
};

TEST_F(InBoxTest, TheDialogAsLaidOut) {
  frmInBox *d = drop({base + "a.txt"});
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "圧縮");
  EXPECT_FALSE(d->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(d->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(d->size(), QSize(407, 166)) << "6105 x 2490 twips";
  EXPECT_EQ(d->minimumSize(), d->maximumSize()) << "a fixed border";
  struct Control {
    const char *name;
    QString text;
    QRect pixels;
  };
  const Control controls[] = {
      {"lblType1", "書庫の形式", {8, 16, 65, 17}},
      {"lstArc", "", {8, 32, 193, 124}},
      {"chkJack", "圧縮後Jackで分割", {216, 8, 121, 25}},
      {"cmdConf2", "Jack設定", {336, 8, 65, 25}},
      {"chkAfterJack", "分割後書庫ファイルは削除", {216, 48, 177, 25}},
      {"lblArcName", "ファイル名", {216, 80, 65, 17}},
      {"cboArcName", "", {216, 96, 177, 17}},
      {"cmdCompress", "圧縮開始", {216, 120, 73, 33}},
      {"cmdCancel", "キャンセル", {320, 120, 73, 33}},
  };
  for (const Control &c : controls) {
    auto *w = d->findChild<QWidget *>(QLatin1String(c.name));
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->geometry(), c.pixels) << c.name;
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
      EXPECT_EQ(b->text(), c.text) << c.name;
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
      EXPECT_EQ(l->text(), c.text) << c.name;
    }
  }
  EXPECT_TRUE(d->cmdCompress()->isDefault()) << "Enter presses 圧縮開始";
  EXPECT_TRUE(d->lblJack()->font().underline());
  EXPECT_FALSE(d->lblJackSize()->isVisibleTo(d));
  EXPECT_TRUE(d->cboArcName()->text().isEmpty());
  EXPECT_NEAR(QFontInfo(d->lblArcName()->font()).pointSizeF(), 9.75, 0.3);
  EXPECT_NEAR(QFontInfo(d->cmdCompress()->font()).pointSizeF(), 9, 0.3);
}

TEST_F(InBoxTest, TheListOffersWhatThePresentLibrariesMake) {
  const std::vector<std::string> all = [] {
    std::vector<std::string> v = kLhaEntries;
    for (const char *t : {"Cab", "Cab 自己解凍", "Zip", "Tar", "Tar(gzip)", "Tar(bzip2)"}) v.push_back(t);
    return v;
  }();
  auto with = [](std::string first, std::vector<std::string> rest) {
    rest.insert(rest.begin(), first);
    return rest;
  };
  LibraryAvailability lhaOnly;
  lhaOnly.set(LibraryId::Unlha, true);
  LibraryAvailability tarAndZip;
  tarAndZip.set(LibraryId::Tar, true);
  tarAndZip.set(LibraryId::Zip, true);
  WriteFile(base + ".hidden", "h");
  struct Case {
    std::vector<std::string> dropped;
    LibraryAvailability libraries;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{base + "a.txt"}, AllLibraries(), with("何もしない", all)},
      {{base + "a.txt", base + "b.txt"}, AllLibraries(), all},
      {{base + "pics"}, AllLibraries(), all},
      {{base + ".hidden"}, AllLibraries(), all},
      {{base + "a.txt"}, lhaOnly, with("何もしない", kLhaEntries)},
      {{base + "pics"}, lhaOnly, kLhaEntries},
      {{base + "a.txt", base + "pics"}, tarAndZip, {"Zip", "Tar", "Tar(gzip)", "Tar(bzip2)"}},
      {{base + "a.txt", base + "b.txt"}, NoLibraries(), {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    availability = cases[i].libraries;
    droppedFiles = cases[i].dropped;
    frmInBox d(panel, libs, availability, window);
    EXPECT_EQ(Texts(d.lstArc()), cases[i].want) << "case " << i;
    EXPECT_EQ(d.chkJack()->isEnabled(), availability.has(LibraryId::Jack)) << "case " << i;
    EXPECT_EQ(d.cmdConf2()->isEnabled(), availability.has(LibraryId::Jack)) << "case " << i;
    EXPECT_EQ(d.lblJack()->isEnabled(), availability.has(LibraryId::Jack)) << "case " << i;
  }
}

TEST_F(InBoxTest, TheStoredFormatIsSelectedAndTheSplitCaptionShown) {
  struct Case {
    std::optional<std::string> stored;
    std::vector<std::string> dropped;
    bool zipPresent;
    std::string selected;  // "" = nothing
  };
  const Case cases[] = {
      {std::nullopt, {"a.txt"}, true, "Lha"},
      {"ZIP", {"a.txt"}, true, "Zip"},
      {"ZIP", {"a.txt"}, false, ""},
      {"TAB", {"a.txt", "b.txt"}, true, "Tar(bzip2)"},
      {"LH32M", {"pics"}, true, "Win9x/NT用 WinSFXM 自己解凍"},
      {"CAS", {"a.txt"}, true, "Cab 自己解凍"},
      {"junk", {"a.txt"}, true, "Lha"},
      {"NOT", {"a.txt"}, true, "何もしない"},
      {"NOT", {"a.txt", "b.txt"}, true, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    fs::remove(app + "Zemtropa.ini");
    if (c.stored) WriteSetting("Main", "DefaultArcType", *c.stored);
    availability = AllLibraries();
    availability.set(LibraryId::Zip, c.zipPresent);
    droppedFiles.clear();
    for (const std::string &name : c.dropped) droppedFiles.push_back(base + name);
    frmInBox d(panel, libs, availability, window);
    EXPECT_EQ(d.formatText(), c.selected) << "case " << i;
    if (c.selected.empty()) {
      EXPECT_FALSE(d.chkAfterJack()->isEnabled()) << "case " << i << ": as it starts";
    }
    EXPECT_EQ(d.lblJack()->text(), "(1.44MB 自己結合)") << "nothing stored for the split";
    EXPECT_EQ(d.lblJackSize()->text(), "1423");
    if (c.selected == "何もしない") {
      EXPECT_FALSE(d.cboArcName()->isEnabled()) << "case " << i;
      EXPECT_FALSE(d.lblArcName()->isEnabled()) << "case " << i;
      EXPECT_FALSE(d.chkAfterJack()->isEnabled()) << "case " << i;
    }
  }
  // The split caption from what the split settings stored, under either spelling of the section.
  WriteFile(app + "Zemtropa.ini", "[Jack]\r\nJackRipSizeCap=128MB\r\nJackRipType=0\r\nJackRipSize=122622\r\n");
  droppedFiles = {base + "a.txt"};
  frmInBox d(panel, libs, availability, window);
  EXPECT_EQ(d.lblJack()->text(), "(128MB ノーマル)");
  EXPECT_EQ(d.splitSizeText(), "122622");
}

TEST_F(InBoxTest, EnablingFollowsTheListAndTheSplitBox) {
  frmInBox *d = drop({base + "a.txt"});
  ASSERT_NE(d, nullptr);
  auto select = [&](const char *text) {
    d->lstArc()->setCurrentItem(d->lstArc()->findItems(QString::fromUtf8(text), Qt::MatchExactly).front());
  };
  d->chkAfterJack()->setChecked(true);
  select("何もしない");
  EXPECT_FALSE(d->cboArcName()->isEnabled());
  EXPECT_FALSE(d->lblArcName()->isEnabled());
  EXPECT_FALSE(d->chkAfterJack()->isEnabled());
  EXPECT_TRUE(d->chkAfterJack()->isChecked()) << "disabling keeps the mark";
  QTest::mouseClick(d->chkJack(), Qt::LeftButton);
  EXPECT_FALSE(d->chkAfterJack()->isEnabled()) << "no archive to delete after 何もしない";
  select("Zip");
  EXPECT_TRUE(d->cboArcName()->isEnabled());
  EXPECT_TRUE(d->lblArcName()->isEnabled());
  EXPECT_TRUE(d->chkAfterJack()->isEnabled());
  QTest::mouseClick(d->chkJack(), Qt::LeftButton);  // unchecked now
  EXPECT_FALSE(d->chkJack()->isChecked());
  EXPECT_FALSE(d->chkAfterJack()->isEnabled());
  select("Tar");
  EXPECT_TRUE(d->chkAfterJack()->isEnabled()) << "a list click enables it also while the split box is unchecked";
  QTest::mouseClick(d->chkJack(), Qt::LeftButton);
  EXPECT_TRUE(d->chkAfterJack()->isEnabled());

  // The list taking the focus makes an entry current but selects none: the run would see no format.
  WriteSetting("Main", "DefaultArcType", "ZIP");
  availability.set(LibraryId::Zip, false);
  frmInBox none(panel, libs, availability, window);
  QFocusEvent tabbedInto(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(none.lstArc(), &tabbedInto);
  EXPECT_EQ(none.formatText(), "");
  EXPECT_TRUE(none.cboArcName()->isEnabled());
  EXPECT_FALSE(none.chkAfterJack()->isEnabled());
  availability.set(LibraryId::Zip, true);

  // Without the splitter the list changes nothing.
  availability.set(LibraryId::Jack, false);
  frmInBox noJack(panel, libs, availability, window);
  noJack.lstArc()->setCurrentRow(0);
  ASSERT_EQ(noJack.formatText(), "何もしない");
  EXPECT_TRUE(noJack.cboArcName()->isEnabled());
  EXPECT_FALSE(noJack.chkAfterJack()->isEnabled());
}

TEST_F(InBoxTest, DropsThatAreRefusedAndDropsThatOpenTheDialog) {
  struct Case {
    std::optional<std::vector<std::string>> paths;
    std::optional<std::pair<std::string, std::string>> message;  // nullopt: the dialog opens
  };
  const auto icon = std::make_pair(std::string("そのアイコンは処理できません(^-^;"), std::string("そのアイコンはあかんわ"));
  const auto quote = std::make_pair(std::string(kUnlistableNameText), std::string("そのファイル名は使用できません"));
  const Case cases[] = {
      {std::nullopt, icon},
      {std::vector<std::string>{}, icon},
      {std::vector<std::string>{"/"}, icon},
      {std::vector<std::string>{"//server/share"}, icon},
      {std::vector<std::string>{"//server/share/"}, icon},
      {std::vector<std::string>{"//server/share/file.txt"}, std::nullopt},
      {std::vector<std::string>{base + "a.txt", "/"}, std::nullopt},  // only the first item is looked at
      {std::vector<std::string>{base + "say \"hi\".txt"}, quote},
      {std::vector<std::string>{base + "a.txt", base + "two\nlines"}, quote},
      {std::vector<std::string>{base + "a.txt", base + "pics"}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    services.messages.shown.clear();
    panel.enabled = true;
    CompressDrop(DropData{c.paths}, panel, windows);
    if (c.message) {
      EXPECT_EQ(services.messages.shown, (std::vector<std::pair<std::string, std::string>>{*c.message})) << "case " << i;
      EXPECT_EQ(windows.dialog(), nullptr) << "case " << i;
      EXPECT_TRUE(panel.enabled) << "case " << i;
    } else {
      EXPECT_TRUE(services.messages.shown.empty()) << "case " << i;
      ASSERT_NE(windows.dialog(), nullptr) << "case " << i;
      EXPECT_TRUE(windows.dialog()->isVisible());
      EXPECT_FALSE(panel.enabled) << "case " << i << ": the panel is disabled while the dialog is open";
      windows.dialog()->unload();
      Settle();
      EXPECT_EQ(windows.dialog(), nullptr) << "case " << i << ": unloaded for good";
    }
  }
  // A folder named with a trailing separator is the folder.
  drop({base + "pics/"});
  EXPECT_EQ(droppedFiles, std::vector<std::string>{base + "pics"});
}

TEST_F(InBoxTest, CentredOverThePanelAndAboveIt) {
  panel.rect = {1500, 1800, 4050, 2805};
  frmInBox *d = drop({base + "a.txt"});
  ASSERT_NE(d, nullptr);
  const QRect f = d->frameGeometry();
  // Centred by the size it had before the window system framed it: a few pixels of frame are no matter.
  EXPECT_NEAR(f.x() + f.width() / 2.0, (1500 + 4050 / 2.0) / 15, 4);
  EXPECT_NEAR(f.y() + f.height() / 2.0, (1800 + 2805 / 2.0) / 15, 4);
  EXPECT_TRUE(OnTop(d));
  EXPECT_FALSE(panel.topMost) << "the dialog takes the topmost band from the panel";
  d->unload();
  EXPECT_TRUE(panel.topMost) << "closing gives it back";
  EXPECT_TRUE(panel.enabled);
  Settle();

  panel.options[PanelOption::TopMost] = false;
  d = drop({base + "a.txt"});
  EXPECT_FALSE(OnTop(d));
  d->close();  // the close box
  EXPECT_FALSE(panel.topMost);
  EXPECT_TRUE(panel.enabled);
}

TEST_F(InBoxTest, EnterStartsTheRunAndEscCancels) {
  frmInBox *d = drop({base + "a.txt", base + "pics"});
  ASSERT_NE(d, nullptr);
  const auto owner = static_cast<uintptr_t>(d->winId());
  libs.onCommand = [&](LibraryId, const std::string &) {
    WriteFile(base + "~zt.tmp", "archive");
    return 0;
  };
  d->cboArcName()->setText(QStringLiteral("写真"));
  QTest::keyClick(d->cboArcName(), Qt::Key_Return);
  ASSERT_EQ(libs.commands.size(), 1u) << "Enter in the name box presses 圧縮開始";
  EXPECT_EQ(libs.commands[0].line, "\"@" + app + "zemtropa.tmp\"");
  EXPECT_EQ(libs.commands[0].owner, owner) << "the dialog owns the packer's windows";
  EXPECT_TRUE(fs::exists(base + "写真.lzh"));
  EXPECT_TRUE(panel.enabled) << "the run closed the dialog and handed the panel back";
  Settle();
  EXPECT_EQ(windows.dialog(), nullptr);

  // An empty name: Enter does nothing and the dialog stays.
  d = drop({base + "a.txt"});
  QTest::keyClick(d->cboArcName(), Qt::Key_Return);
  EXPECT_EQ(libs.commands.size(), 1u);
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(panel.enabled);

  QTest::keyClick(d->lstArc(), Qt::Key_Escape);
  EXPECT_FALSE(d->isVisible()) << "Esc cancels";
  EXPECT_TRUE(panel.enabled);
  EXPECT_EQ(libs.commands.size(), 1u);
  Settle();

  // Opened again, it starts from scratch.
  d = drop({base + "a.txt"});
  EXPECT_TRUE(d->cboArcName()->text().isEmpty());
  EXPECT_FALSE(d->chkJack()->isChecked());
}

TEST_F(InBoxTest, SplitSettingsFromTheDialogRefreshItAndTheNextRunUsesThem) {
  frmInBox *d = drop({base + "a.txt"});
  ASSERT_NE(d, nullptr);
  log.clear();
  QTest::mouseClick(d->cmdConf2(), Qt::LeftButton);
  frmJack *j = OpenSplitSettings();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->txtFrom()->text(), "inbox");
  EXPECT_FALSE(d->isEnabled()) << "the dialog waits for the split settings";
  EXPECT_FALSE(panel.enabled);
  EXPECT_TRUE(OnTop(j));
  EXPECT_FALSE(OnTop(d));
  EXPECT_FALSE(panel.topMost);

  j->lstJack()->setCurrentRow(2);  // 128MB
  QTest::mouseClick(j->cmdOk(), Qt::LeftButton);
  EXPECT_FALSE(j->isVisible());
  EXPECT_EQ(d->lblJack()->text(), "(128MB 自己結合)") << "refreshed at once";
  EXPECT_EQ(d->lblJackSize()->text(), "122622");
  EXPECT_TRUE(d->isEnabled());
  EXPECT_TRUE(OnTop(d)) << "the dialog takes the band back";
  EXPECT_FALSE(panel.enabled) << "the panel stays disabled under the open dialog";
  EXPECT_EQ(ReadSetting("Jack", "JackRipSizeCap", ""), "128MB");
  EXPECT_EQ(ReadSetting("Jack", "JackRipSize", ""), "122622");
  EXPECT_EQ(ReadSetting("Jack", "JackRipType", ""), "-1");

  d->lstArc()->setCurrentRow(0);  // 何もしない
  d->chkJack()->setChecked(true);
  QTest::mouseClick(d->cmdCompress(), Qt::LeftButton);
  ASSERT_EQ(libs.commands.size(), 1u);
  EXPECT_EQ(libs.commands[0].line, "-r -m1 -v:122622 \"" + base + "a.txt\" \"" + base + "\"");
  Settle();

  // Cancelled, nothing changes and the dialog is usable again.
  d = drop({base + "a.txt"});
  QTest::mouseClick(d->cmdConf2(), Qt::LeftButton);
  j = OpenSplitSettings();
  ASSERT_NE(j, nullptr);
  j->lstJack()->setCurrentRow(0);
  QTest::keyClick(j->lstJack(), Qt::Key_Escape);
  EXPECT_FALSE(j->isVisible());
  EXPECT_EQ(d->lblJack()->text(), "(128MB 自己結合)");
  EXPECT_TRUE(d->isEnabled());
  EXPECT_EQ(ReadSetting("Jack", "JackRipSizeCap", ""), "128MB");
}

class JackTest : public InBoxTest {};

TEST_F(JackTest, FromThePanelsMenu) {
  for (const bool topMost : {true, false}) {
    panel.options[PanelOption::TopMost] = topMost;
    panel.topMost = topMost;
    windows.openSplitSettings();
    frmJack *j = windows.splitSettings();
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->windowTitle(), "Jack32の切り裂き設定");
    EXPECT_EQ(j->size(), QSize(185, 190)) << "2775 x 2850 twips";
    EXPECT_EQ(j->txtFrom()->text(), "main");
    EXPECT_FALSE(j->txtFrom()->isVisibleTo(j));
    EXPECT_FALSE(panel.enabled);
    EXPECT_EQ(OnTop(j), topMost);
    EXPECT_FALSE(panel.topMost) << "topmost " << topMost;
    EXPECT_EQ(Texts(j->lstJack()), (std::vector<std::string>{"720KB", "1.44MB", "128MB", "230MB", "その他"}));
    EXPECT_TRUE(j->lstJack()->selectedItems().isEmpty()) << "nothing stored: nothing selected";
    EXPECT_TRUE(j->txtJackSize()->text().isEmpty());
    QFocusEvent tabbedInto(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(j->lstJack(), &tabbedInto);  // makes the first entry current, not selected
    EXPECT_TRUE(j->txtJackSize()->text().isEmpty()) << "the list taking the focus chooses nothing";
    EXPECT_TRUE(j->chkSfx()->isChecked());
    EXPECT_EQ(j->txtJackSize()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    QTest::mouseClick(j->cmdOk(), Qt::LeftButton);
    EXPECT_EQ(services.messages.shown.back(), std::make_pair(std::string("分割サイズを入力してください。"), std::string("Jack32")));
    EXPECT_TRUE(j->isVisible()) << "an empty size saves nothing and keeps the window";
    EXPECT_FALSE(fs::exists(app + "Zemtropa.ini"));

    j->close();
    EXPECT_TRUE(panel.enabled) << "topmost " << topMost;
    EXPECT_EQ(panel.topMost, topMost);
    Settle();
  }
}

TEST_F(JackTest, SizesChosenAndTyped) {
  windows.openSplitSettings();
  frmJack *j = windows.splitSettings();
  const std::pair<int, const char *> picks[] = {{1, "1423"}, {0, "711"}, {3, "220948"}, {2, "122622"}, {4, ""}};
  for (const auto &[row, size] : picks) {
    j->lstJack()->setCurrentRow(row);
    EXPECT_EQ(j->txtJackSize()->text(), size) << row;
  }
  // A custom size with "その他", normal pieces: stored, but not shown again.
  QTest::keyClicks(j->txtJackSize(), QStringLiteral("5000"));
  j->chkSfx()->setChecked(false);
  QTest::keyClick(j->txtJackSize(), Qt::Key_Return);
  EXPECT_FALSE(j->isVisible()) << "Enter confirms";
  EXPECT_EQ(ReadSetting("Jack", "JackRipSize", ""), "5000");
  EXPECT_EQ(ReadSetting("Jack", "JackRipType", ""), "0");
  Settle();
  windows.openSplitSettings();
  j = windows.splitSettings();
  ASSERT_EQ(j->lstJack()->selectedItems().size(), 1);
  EXPECT_EQ(j->lstJack()->selectedItems().front()->text(), "その他");
  EXPECT_TRUE(j->txtJackSize()->text().isEmpty());
  EXPECT_FALSE(j->chkSfx()->isChecked());
  j->close();
  Settle();
  EXPECT_EQ(drop({base + "a.txt"})->lblJack()->text(), "(その他 ノーマル)");
  EXPECT_EQ(windows.dialog()->splitSizeText(), "5000") << "the dialog still uses the stored size";
  windows.dialog()->unload();
  Settle();

  // A size typed with no entry selected is saved with an empty caption.
  fs::remove(app + "Zemtropa.ini");
  windows.openSplitSettings();
  j = windows.splitSettings();
  QTest::keyClicks(j->txtJackSize(), QStringLiteral("900"));
  QTest::mouseClick(j->cmdOk(), Qt::LeftButton);
  EXPECT_EQ(ReadSetting("Jack", "JackRipSizeCap", "(missing)"), "");
  EXPECT_EQ(ReadSetting("Jack", "JackRipSize", ""), "900");
  EXPECT_EQ(ReadSetting("Jack", "JackRipType", ""), "-1");
}

}  // namespace
}  // namespace zt::testing
