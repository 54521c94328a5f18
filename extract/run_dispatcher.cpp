#include "extract/run_dispatcher.h"

#include "extract/extraction_run.h"
#include "results/test_run.h"

namespace zt {

RunDispatcher::RunDispatcher(Panel &panel, ArchiverTable &libs, const LibraryAvailability &availability,
                             ResultWindow &window, FolderOpener &opener)
    : m_panel(panel), m_libs(libs), m_availability(availability), m_window(window), m_opener(opener) {}

void RunDispatcher::compressDrop(const DropData &) {}

void RunDispatcher::extractDrop(const DropData &drop) {
  RunExtraction(drop, {m_panel, m_libs, m_availability, m_window, m_opener});
}

void RunDispatcher::testDrop(const DropData &drop) { RunArchiveTest(drop, m_panel, m_libs, m_availability, m_window); }

}  // namespace zt
