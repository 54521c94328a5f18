// Starts the panel as a first start does, then shows the result window after a real test run and an
// extraction run on archives with Japanese names, and writes what the screen shows to PNG files, for a person
// to look at and for the README (scripts/screenshots.sh).
//   zt_result_window_shot <work folder> <test.png> <extract.png> [panel.png]
#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <iostream>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "archivers/loader.h"
#include "app/startup.h"
#include "app/zone_dispatcher.h"
#include "panel/frm_main.h"
#include "results/frm_chk.h"
#include "send_drop.h"

namespace fs = std::filesystem;

namespace {

class NoOpener final : public zt::FolderOpener {
 public:
  void open(const std::string &) override {}
};

void Drop(QWidget *target, const std::vector<std::string> &paths) {
  QList<QUrl> urls;
  for (const std::string &p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  zt::testing::SendDrop(target, urls);
}

void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QEventLoop loop;
    QTimer::singleShot(25, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

bool Shoot(QWidget *w, const char *file) {
  const QRect r = w->frameGeometry();
  return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(QString::fromUtf8(file));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: zt_result_window_shot <work folder> <test.png> <extract.png> [panel.png]\n";
    return 2;
  }
  QApplication app(argc, argv);
  const std::string work = fs::absolute(argv[1]).string() + "/";
  const std::string data = ZT_TEST_DATA "/";
  const std::pair<const char *, const char *> copies[] = {
      {"libraries/lha_filename_cp932.lzh", "漢字の名前.lzh"},     {"libraries/zip_filename_cp932.zip", "表だよ.zip"},
      {"cab/cab_1.cab", "ｶﾀｶﾅ.cab"},                        {"libraries/rar5_compressed.rar", "とても長い名前の圧縮ファイルです.rar"},
      {"libraries/gzip_1.tgz", "backup-2024.tgz"},                {"libraries/zip_sfx", "自己解凍"},
  };
  fs::create_directories(work + "フォルダ");
  std::vector<std::string> dropped;
  for (const auto &[from, to] : copies) {
    fs::copy_file(data + from, work + to, fs::copy_options::overwrite_existing);
    dropped.push_back(work + to);
  }
  dropped.push_back(work + "フォルダ");

  // The work folder stands in for the program folder: its settings file and its first-start wallpaper.
  fs::copy_file(ZT_PROGRAM_DIR "/logo.jpg", work + "logo.jpg", fs::copy_options::overwrite_existing);
  fs::remove(work + "Zemtropa.ini");
  zt::frmMain panel;
  zt::frmChk chk(panel);
  zt::LoadedLibraries libs(ZT_PROGRAM_DIR "/");
  zt::LibraryAvailability availability;
  for (const zt::LibraryInfo &info : zt::kLibraries) availability.set(info.id, libs.version(info.id) > 0);
  NoOpener opener;
  zt::ZoneDispatcher runs(panel, libs, availability, chk, opener);
  panel.setDropDispatcher(&runs);
  panel.setEndProgram([] {});
  zt::Main(panel, libs, availability, work);
  Settle();
  if (argc == 5 && !Shoot(&panel, argv[4])) return 1;

  Drop(panel.findChild<QWidget *>(QStringLiteral("lbl3")), dropped);
  Settle();
  chk.resize(640, 260);
  Settle();
  const bool a = Shoot(&chk, argv[2]);
  for (int i = 0; i < chk.lstChk()->count(); ++i) std::cout << chk.lstChk()->item(i)->text().toStdString() << "\n";
  chk.close();
  Settle();

  panel.setOption(zt::PanelOption::Folder, true);
  panel.setOption(zt::PanelOption::DblFolder, true);
  panel.setOption(zt::PanelOption::ErrRep, true);
  Drop(panel.findChild<QWidget *>(QStringLiteral("lbl2")), dropped);
  Settle();
  chk.resize(640, 260);
  Settle();
  const bool b = Shoot(&chk, argv[3]);
  for (int i = 0; i < chk.lstChk()->count(); ++i) std::cout << chk.lstChk()->item(i)->text().toStdString() << "\n";
  chk.close();
  return a && b ? 0 : 1;
}
