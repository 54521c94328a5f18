// Where the panel's start-up time goes: the steps of the program's main, run from the program's own targets in
// the same order, each timed from inside with a monotonic clock. One line per run:
//   qapp=<ms> [fonts=<ms>] [jpeg=<ms>] [dl:<Name>=<ms> ...] panel=<ms> libraries=<ms> main=<ms> paint=<ms> total=<ms>
// "paint" is from start-up's end until the panel's first paint has been flushed to the display.
//
// usage: startup_steps PROGRAM_FOLDER [--fonts-first] [--jpeg-first] [--dlopen-each]
//   --fonts-first  open the panel's font and measure a caption first, so "panel" no longer holds the font set-up
//   --jpeg-first   read PROGRAM_FOLDER/logo.jpg once first, so "main" no longer holds the image reader's set-up
//   --dlopen-each  dlopen every library file on its own first (kept open), so each one's share shows
#include "app/startup.h"
#include "archivers/library_table.h"
#include "archivers/loader.h"
#include "panel/frm_main.h"
#include "panel/panel_controls.h"
#include "platform/qt_user_messages.h"
#include "platform/services.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTimer>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct NullDispatcher final : zt::DropDispatcher {
  void compressDrop(const zt::DropData &) override {}
  void extractDrop(const zt::DropData &) override {}
  void testDrop(const zt::DropData &) override {}
};

// Calls back once the panel's first paint is done: the paint and its flush to the display run in one pass of
// the event loop, and a zero timer started from inside it fires only after that pass.
class FirstPaint final : public QObject {
 public:
  std::function<void()> then;
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::Paint && then) QTimer::singleShot(0, std::exchange(then, nullptr));
    return false;
  }
};

}  // namespace

int main(int argc, char *argv[]) {
  const Clock::time_point start = Clock::now();
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_steps PROGRAM_FOLDER [--fonts-first] [--jpeg-first] [--dlopen-each]\n");
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.ends_with('/')) folder += '/';
  bool fontsFirst = false, jpegFirst = false, dlopenEach = false;
  for (int i = 2; i < argc; ++i) {
    fontsFirst |= std::strcmp(argv[i], "--fonts-first") == 0;
    jpegFirst |= std::strcmp(argv[i], "--jpeg-first") == 0;
    dlopenEach |= std::strcmp(argv[i], "--dlopen-each") == 0;
  }
  std::string line;
  auto step = [&line](const std::string &name, Clock::time_point t) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%s=%.2f", line.empty() ? "" : " ", name.c_str(), MsSince(t));
    line += buf;
  };

  int qtArgc = 1;
  Clock::time_point t = Clock::now();
  QApplication app(qtArgc, argv);
  app.setApplicationName(QStringLiteral("Zemtropa"));
  step("qapp", t);

  if (fontsFirst) {
    t = Clock::now();
    (void)QFontMetrics(zt::JapaneseProportionalFont(9)).horizontalAdvance(QStringLiteral("圧縮 Supported"));
    step("fonts", t);
  }
  if (jpegFirst) {
    t = Clock::now();
    (void)QImage(QString::fromStdString(folder + "logo.jpg"));
    step("jpeg", t);
  }
  std::vector<void *> handles;
  if (dlopenEach) {
    for (const zt::LibraryInfo &info : zt::kLibraries) {
      t = Clock::now();
      void *h = ::dlopen((folder + std::string(info.fileName)).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!h) continue;
      handles.push_back(h);
      step("dl:" + std::string(info.fileName), t);
    }
  }

  t = Clock::now();
  zt::frmMain panel;
  FirstPaint firstPaint;
  panel.installEventFilter(&firstPaint);
  zt::QtUserMessages messages(&panel);
  zt::SetMessages(&messages);
  NullDispatcher dispatcher;
  panel.setDropDispatcher(&dispatcher);
  step("panel", t);

  t = Clock::now();
  zt::LoadedLibraries libraries(folder);
  step("libraries", t);

  t = Clock::now();
  zt::LibraryAvailability availability;
  zt::Main(panel, libraries, availability, folder);
  step("main", t);

  const Clock::time_point afterMain = Clock::now();
  firstPaint.then = [&] {
    step("paint", afterMain);
    step("total", start);
    app.quit();
  };
  QTimer::singleShot(10000, &app, [&] { app.exit(3); });
  const int rc = app.exec();
  zt::SetMessages(nullptr);
  for (void *h : handles) ::dlclose(h);
  std::printf("%s\n", line.c_str());
  return rc;
}
