// The executable: the panel, the archiver libraries of the program folder, start-up, the event loop.
#include "app/startup.h"
#include "archivers/loader.h"
#include "extract/desktop_folder_opener.h"
#include "extract/run_dispatcher.h"
#include "panel/frm_main.h"
#include "platform/folders.h"
#include "platform/qt_user_messages.h"
#include "platform/services.h"
#include "results/frm_chk.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Zemtropa"));

  zt::frmMain panel;  // created hidden; start-up restores it and shows it
  zt::QtUserMessages messages(&panel);
  zt::SetMessages(&messages);

  const std::string programFolder = zt::ProgramFolder();
  zt::LoadedLibraries libraries(programFolder);
  zt::LibraryAvailability availability;

  // The runs read the availability flags only when a drop arrives, after Main has set them.
  zt::frmChk results(panel);
  zt::DesktopFolderOpener opener;
  zt::RunDispatcher runs(panel, libraries, availability, results, opener);
  panel.setDropDispatcher(&runs);
  zt::Main(panel, libraries, availability, programFolder);

  const int rc = app.exec();
  zt::SetMessages(nullptr);
  return rc;
}
