// Drops on the real panel's "検査" and "解凍" zones, routed by ZoneDispatcher to the runs, with the real
// libraries of the program folder; the result window's lines are read from lstChk.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "app/zone_dispatcher.h"
#include "panel/frm_main.h"
#include "real_runs.h"
#include "results/fit_to_width.h"
#include "results/frm_chk.h"
#include "send_drop.h"

namespace fs = std::filesystem;

namespace zt::testing {
namespace {

class DropRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path().toStdString() + "/the-folder-of-these-tests/";  // longer than the list's path column
    base = root + "D/";
    fs::create_directories(base);
    SetAppFolder(root);
    panel = std::make_unique<frmMain>();
    chk = std::make_unique<frmChk>(*panel);
    dispatcher = std::make_unique<ZoneDispatcher>(*panel, RealLibraries(), availability, *chk, opener);
    panel->setDropDispatcher(dispatcher.get());
    panel->setEndProgram([] {});
    panel->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    chk->unload();
    panel->setDropDispatcher(nullptr);
    dispatcher.reset();
    chk.reset();
    panel.reset();
    (void)::chdir("/");
    fs::remove_all(root);
    SetAppFolder("");
  }
  // A file of tests/data/libraries (cabinets: of tests/data/cab) copied into the base folder.
  std::string corpus(const std::string &name) {
    const std::string from = std::string(ZT_TEST_DATA) + (name.ends_with(".cab") ? "/cab/" : "/libraries/") + name;
    fs::copy_file(from, base + name, fs::copy_options::overwrite_existing);
    return base + name;
  }
  // Drops the paths on a zone as the window system would, then lets the run start after the drop event.
  void drop(const char *zone, const std::vector<std::string> &paths) {
    QWidget *target = panel->findChild<QWidget *>(QString::fromLatin1(zone));
    ASSERT_NE(target, nullptr) << zone;
    QList<QUrl> urls;
    for (const std::string &p : paths) urls << QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(p)));
    SendDrop(target, urls);
    QApplication::processEvents();
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < chk->lstChk()->count(); ++i) out.push_back(chk->lstChk()->item(i)->text().toStdString());
    return out;
  }

  QTemporaryDir dir;
  std::string root, base;
  EventLog log;
  FakeOpener opener{log};
  ServicesScope services{log};
  LibraryAvailability availability = RealAvailability();
  std::unique_ptr<frmMain> panel;
  std::unique_ptr<frmChk> chk;
  std::unique_ptr<ZoneDispatcher> dispatcher;
};

TEST_F(DropRunsTest, TestingRealArchivesAPictureAFolderAndAnUnknownFile) {
  if (!HaveTool("arj") || !HaveTool("zip")) GTEST_SKIP() << "arj and zip make two of the archives";
  const std::string cab = corpus("cab_1.cab"), lzh = corpus("lha_filename_cp932.lzh"),
                    zip = corpus("zip_filename_cp932.zip"), rar = corpus("rar5_compressed.rar"),
                    tgz = corpus("gzip_1.tgz"), sfx = corpus("zip_sfx");
  WriteFile(root + "src/読んでね.txt", std::string(2000, 'z'));
  ASSERT_TRUE(Shell("cd " + Quote(root + "src") + " && arj a -y " + Quote(base + "資料.arj") + " 読んでね.txt"));
  ASSERT_TRUE(Shell("cd " + Quote(root + "src") + " && zip -q -0 " + Quote(base + "bad.zip") + " 読んでね.txt"));
  std::string bad = ReadFile(base + "bad.zip");
  bad[bad.find("zzzz") + 100] = 'y';  // one stored byte changed: the CRC no longer matches
  WriteFile(base + "bad.zip", bad);
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(base + "写真.bmp")));
  WriteFile(base + "anim.gif", std::string("GIF89a\1\0\1\0\0\0\0;", 14));
  WriteFile(base + "メモ.txt", "ただのテキスト\n");
  fs::create_directories(base + "フォルダ");
  WriteFile(base + "piece.001", "This_Is_Jack_File and more");

  const std::vector<std::string> dropped = {cab, lzh, base + "フォルダ", zip, rar, tgz, base + "資料.arj", sfx,
                                            base + "bad.zip", base + "写真.bmp", base + "anim.gif", base + "メモ.txt",
                                            base + "piece.001"};
  drop("lbl3", dropped);
  // The folder gets no line; pictures get an empty verdict, an unknown file none at all.
  EXPECT_EQ(lines(), (std::vector<std::string>{"...hese-tests/D/cab_1.cab     CAB     正常",
                                               "...lha_filename_cp932.lzh     LZH     正常",
                                               "...zip_filename_cp932.zip     ZIP     正常",
                                               ".../D/rar5_compressed.rar     RAR     正常",
                                               "...ese-tests/D/gzip_1.tgz     TAR     正常",
                                               "...these-tests/D/資料.arj     ARJ     正常",
                                               "...-these-tests/D/zip_sfx     ZIP     正常",
                                               "...-these-tests/D/bad.zip     ZIP     異常！",
                                               "...these-tests/D/写真.bmp     BMP     ",
                                               "...these-tests/D/anim.gif     GIF     ",
                                               "...these-tests/D/メモ.txt     UnKnown",
                                               "...hese-tests/D/piece.001     JACK     Skip"}));
  for (const std::string &l : lines()) {
    const size_t gap = l.find("     ", l.find_first_not_of(' '));
    EXPECT_EQ(AnsiByteLength(l.substr(0, gap + 5)), 30) << l << ": the kind starts at the 31st column";
  }
  EXPECT_EQ(chk->windowTitle(), "検査結果");
  EXPECT_TRUE(chk->isVisible());
  EXPECT_FALSE(panel->isEnabled()) << "the panel waits for the result window";
  chk->cmdClose()->click();
  QApplication::processEvents();
  EXPECT_FALSE(chk->isVisible());
  EXPECT_TRUE(panel->isEnabled());
  EXPECT_TRUE(services.messages.shown.empty());
}

TEST_F(DropRunsTest, ExtractingShowsTheWindowOnlyWhenAskedOrWhenSomethingFailed) {
  panel->setOption(PanelOption::Folder, true);
  panel->setOption(PanelOption::DblFolder, true);
  panel->setOption(PanelOption::FolderOpen, true);
  panel->setOption(PanelOption::ErrRep, false);
  const std::string cab = corpus("cab_1.cab"), zip = corpus("zip_filename_cp932.zip");
  drop("lbl2", {cab, zip});
  EXPECT_FALSE(chk->isVisible()) << "all went well and 常に解凍結果を表示 is off";
  EXPECT_TRUE(panel->isEnabled());
  EXPECT_EQ(ReadFile(base + "cab_1/dir1/file1").size(), 60u);
  EXPECT_TRUE(fs::exists(base + "表だよ/漢字.txt")) << "the lone folder of the ZIP lifted";
  EXPECT_EQ(opener.opened, (std::vector<std::string>{base + "cab_1/", base + "表だよ/"}));

  panel->setOption(PanelOption::ErrRep, true);
  const std::string tgz = corpus("gzip_1.tgz");
  fs::create_directories(base + "空");
  drop("lbl2", {tgz, base + "空"});
  EXPECT_EQ(chk->windowTitle(), "解凍結果");
  EXPECT_TRUE(chk->isVisible());
  EXPECT_FALSE(panel->isEnabled());
  EXPECT_EQ(lines(), (std::vector<std::string>{"...ese-tests/D/gzip_1.tgz     TAR     OK",
                                               "...er-of-these-tests/D/空     Folder     OK"}));
  EXPECT_EQ(ReadFile(base + "gzip_1/d1/f3"), "f3\n");
  chk->close();  // the close box
  QApplication::processEvents();
  EXPECT_TRUE(panel->isEnabled());

  panel->setOption(PanelOption::ErrRep, false);
  std::string broken = ReadFile(corpus("rar5_compressed.rar"));
  for (size_t i = broken.size() / 2; i < broken.size() / 2 + 40; ++i) broken[i] = static_cast<char>(~broken[i]);
  WriteFile(base + "壊れた.rar", broken);
  drop("lbl2", {base + "壊れた.rar"});
  EXPECT_TRUE(chk->isVisible()) << "a failure shows the window";
  EXPECT_EQ(lines(), (std::vector<std::string>{"...ese-tests/D/壊れた.rar     RAR     失敗！"}));
}

TEST_F(DropRunsTest, ADropWithoutAFileListIsRefusedOnBothZones) {
  for (const char *zone : {"lbl2", "lbl3"}) {
    services.messages.shown.clear();
    QWidget *target = panel->findChild<QWidget *>(QString::fromLatin1(zone));
    SendDrop(target, {QUrl(QStringLiteral("trash:///a.lzh"))});
    QApplication::processEvents();
    EXPECT_EQ(services.messages.shown,
              (std::vector<std::pair<std::string, std::string>>{
                  {"マイコンピュータやごみ箱はドロップしないでね(^-^;", "そのアイコンはあかんわ"}}))
        << zone;
    EXPECT_FALSE(chk->isVisible()) << zone;
    EXPECT_TRUE(panel->isEnabled()) << zone;
  }
}

}  // namespace
}  // namespace zt::testing
