// Routes the panel's drops to the runs: "解凍" to the extraction run, "検査" to the test run.
#pragma once

#include "archivers/library_table.h"
#include "extract/folder_opener.h"
#include "platform/run_interfaces.h"
#include "results/result_window.h"

namespace zt {

class ZoneDispatcher final : public DropDispatcher {
 public:
  ZoneDispatcher(Panel &panel, ArchiverTable &libs, const LibraryAvailability &availability, ResultWindow &window,
                FolderOpener &opener);
  void compressDrop(const DropData &drop) override;  // the compression dialog is not wired here yet
  void extractDrop(const DropData &drop) override;
  void testDrop(const DropData &drop) override;

 private:
  Panel &m_panel;
  ArchiverTable &m_libs;
  const LibraryAvailability &m_availability;
  ResultWindow &m_window;
  FolderOpener &m_opener;
};

}  // namespace zt
