// The executable: the panel, the archiver libraries of the program folder, start-up, the event loop.
#include "app/startup.h"
#include "app/zone_dispatcher.h"
#include "archivers/library_table.h"
#include "archivers/loader.h"
#include "compress/compression_windows.h"
#include "extract/desktop_folder_opener.h"
#include "panel/frm_main.h"
#include "panel/panel_texts.h"
#include "platform/folders.h"
#include "platform/qt_state.h"
#include "platform/qt_user_messages.h"
#include "platform/services.h"
#include "platform/termination.h"
#include "results/frm_chk.h"
#include "version/frm_ver.h"

#include <QApplication>

#include <dlfcn.h>

#include <array>
#include <string>
#include <thread>
#include <utility>

#ifdef ZT_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

// Maps the library files into the process while Qt sets itself up. Only dlopen runs here: the loader
// then opens the same files again (a reference count, no second load) and the probe calls the libraries
// in its own order on the main thread. A file that fails here fails there too, and is absent.
class LibraryPreload {
 public:
  explicit LibraryPreload(std::string folder)
      : m_thread([this, folder = std::move(folder)] {
          for (std::size_t i = 0; i < zt::kLibraries.size(); ++i)
            m_handles[i] = ::dlopen((folder + std::string(zt::kLibraries[i].fileName)).c_str(), RTLD_NOW | RTLD_LOCAL);
        }) {}
  ~LibraryPreload() { release(); }
  LibraryPreload(const LibraryPreload &) = delete;
  LibraryPreload &operator=(const LibraryPreload &) = delete;

  void join() {
    if (m_thread.joinable()) m_thread.join();
  }
  // Once the loader holds its own references.
  void release() {
    join();
    for (void *&h : m_handles)
      if (h) ::dlclose(std::exchange(h, nullptr));
  }

 private:
  std::array<void *, zt::kLibraryCount> m_handles{};
  std::thread m_thread;  // last: starts once m_handles exists
};

}  // namespace

int main(int argc, char *argv[]) {
  const std::string programFolder = zt::ProgramFolder();
  LibraryPreload preload(programFolder);
#ifdef ZT_HAVE_FONTCONFIG
  // fontconfig reads its configuration when first used, which Qt does at the first text measured; this
  // takes it off the window's road. FcInit is safe from any thread, and a second call returns at once.
  std::thread fonts([] { (void)FcInit(); });
#endif

  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Zemtropa"));
  // The desktop entry an installed program comes with: desktops take its name and icon for the windows.
  app.setDesktopFileName(QStringLiteral("io.github.zemtropa.Zemtropa"));
  zt::KeepQtStateInMemory();
#ifdef ZT_HAVE_FONTCONFIG
  fonts.join();
#endif

  zt::frmMain panel;  // created hidden; start-up restores it and shows it
  // Logging out closes the panel the way its close box does: the settings are saved, then the program ends.
  // Watched from here on; a signal during start-up is taken up once the event loop runs.
  zt::TerminationWatch termination([&panel] { panel.close(); });
  app.setWindowIcon(panel.windowIcon());  // the secondary windows show the panel's icon
  zt::QtUserMessages messages(&panel);
  zt::SetMessages(&messages);

  preload.join();
  zt::LoadedLibraries libraries(programFolder);
  preload.release();
  zt::LibraryAvailability availability;

  // The runs read the availability flags only when a drop arrives, after Main has set them.
  zt::frmChk results(panel);
  zt::DesktopFolderOpener opener;
  zt::ZoneDispatcher runs(panel, libraries, availability, results, opener);
  zt::CompressionWindows compression(panel, libraries, availability, results);
  runs.setCompressionDialog(&compression);
  panel.setSplitSettingsCommand([&] { compression.openSplitSettings(); });
  panel.setVersionCommand([&] {
    panel.setInputEnabled(false);
    const std::string_view caption = zt::panel_text::kLogoCaption;
    (new zt::frmVer(panel, libraries, availability, QString::fromUtf8(caption.data(), qsizetype(caption.size()))))
        ->show();
  });
  panel.setDropDispatcher(&runs);
  panel.setSaveOnClose(zt::SavePanelSettingsOnClose);
  zt::Main(panel, libraries, availability, programFolder);

  const int rc = app.exec();
  zt::SetMessages(nullptr);
  return rc;
}
