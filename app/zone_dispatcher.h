// Routes the panel's drops to the runs: "圧縮" to the compression dialog, "解凍" to the extraction run, "検査" to
// the test run.
#pragma once

#include "archivers/library_table.h"
#include "compress/compression_dialog.h"
#include "extract/folder_opener.h"
#include "platform/run_interfaces.h"
#include "results/result_window.h"

namespace zt {

class ZoneDispatcher final : public DropDispatcher {
 public:
  ZoneDispatcher(Panel &panel, ArchiverTable &libs, const LibraryAvailability &availability, ResultWindow &window,
                FolderOpener &opener);
  // The windows that open the compression dialog; until set, a drop on "圧縮" does nothing.
  void setCompressionDialog(CompressionDialogOpener *dialog) { m_compressionDialog = dialog; }
  void compressDrop(const DropData &drop) override;
  void extractDrop(const DropData &drop) override;
  void testDrop(const DropData &drop) override;

 private:
  Panel &m_panel;
  ArchiverTable &m_libs;
  const LibraryAvailability &m_availability;
  ResultWindow &m_window;
  FolderOpener &m_opener;
  CompressionDialogOpener *m_compressionDialog = nullptr;
};

}  // namespace zt
