#include "archivers/busy_guard.h"

#include "platform/services.h"

namespace zt {

std::string BusyMessage(LibraryId id) {
  return std::string(libraryInfo(id).busyName) + "が暴れています。いったんZemtropaを終了します。";
}

void GuardNotBusy(ArchiverTable &libs, LibraryId id, const std::function<void()> &beforeEnding) {
  if (libs.running(id) != -1) return;
  Messages().critical(BusyMessage(id), kBusyTitle);
  if (beforeEnding) beforeEnding();
  EndProgramNow();
}

}  // namespace zt
