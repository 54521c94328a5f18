#include "app/zone_dispatcher.h"

#include <exception>

#include "extract/extraction_run.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "results/test_run.h"

namespace zt {

ZoneDispatcher::ZoneDispatcher(Panel &panel, ArchiverTable &libs, const LibraryAvailability &availability,
                               ResultWindow &window, FolderOpener &opener)
    : m_panel(panel), m_libs(libs), m_availability(availability), m_window(window), m_opener(opener) {}

void ZoneDispatcher::compressDrop(const DropData &drop) {
  if (m_compressionDialog) CompressDrop(drop, m_panel, *m_compressionDialog);
}

void ZoneDispatcher::extractDrop(const DropData &drop) {
  RunExtraction(drop, {m_panel, m_libs, m_availability, m_window, m_opener, Messages(), AppFolder()});
}

void ZoneDispatcher::testDrop(const DropData &drop) {
  try {
    RunArchiveTest(drop, m_panel, m_libs, m_availability, m_window);
  } catch (const std::exception &) {
    // Nothing of the test run traps errors; one that escaped must not end the program. The lines so far
    // stand and the window stays open for the user to close.
  }
}

}  // namespace zt
