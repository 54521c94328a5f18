// Opens the compression dialog for a drop on "圧縮" and the split settings from the panel's menu.
#pragma once

#include <QPointer>

#include "archivers/library_table.h"
#include "compress/compression_dialog.h"
#include "compress/frm_in_box.h"
#include "compress/frm_jack.h"
#include "platform/run_interfaces.h"
#include "results/result_window.h"

namespace zt {

class CompressionWindows final : public CompressionDialogOpener {
 public:
  CompressionWindows(Panel &panel, ArchiverTable &libs, const LibraryAvailability &availability,
                     ResultWindow &results)
      : m_panel(panel), m_libs(libs), m_availability(availability), m_results(results) {}

  // A fresh frmInBox for droppedFiles, shown without waiting.
  void open() override;
  void openSplitSettings();

  // The windows while they are open; nullptr once closed.
  [[nodiscard]] frmInBox *dialog() const { return m_dialog; }
  [[nodiscard]] frmJack *splitSettings() const { return m_splitSettings; }

 private:
  Panel &m_panel;
  ArchiverTable &m_libs;
  const LibraryAvailability &m_availability;
  ResultWindow &m_results;
  QPointer<frmInBox> m_dialog;
  QPointer<frmJack> m_splitSettings;
};

}  // namespace zt
