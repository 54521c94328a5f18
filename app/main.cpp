// The executable: the panel, the archiver libraries of the program folder, start-up, the event loop.
#include "app/startup.h"
#include "archivers/loader.h"
#include "panel/frm_main.h"
#include "platform/folders.h"
#include "platform/qt_user_messages.h"
#include "platform/services.h"

#include <QApplication>

namespace {

// Takes the zones' drops until the runs that do their work are in place.
class PendingDropDispatcher final : public zt::DropDispatcher {
 public:
  void compressDrop(const zt::DropData &) override {}
  void extractDrop(const zt::DropData &) override {}
  void testDrop(const zt::DropData &) override {}
};

}  // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Zemtropa"));

  zt::frmMain panel;  // created hidden; start-up restores it and shows it
  zt::QtUserMessages messages(&panel);
  zt::SetMessages(&messages);
  PendingDropDispatcher dispatcher;
  panel.setDropDispatcher(&dispatcher);

  const std::string programFolder = zt::ProgramFolder();
  zt::LoadedLibraries libraries(programFolder);
  zt::LibraryAvailability availability;
  zt::Main(panel, libraries, availability, programFolder);

  const int rc = app.exec();
  zt::SetMessages(nullptr);
  return rc;
}
