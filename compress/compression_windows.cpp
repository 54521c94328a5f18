#include "compress/compression_windows.h"

namespace zt {

void CompressionWindows::open() {
  m_dialog = new frmInBox(m_panel, m_libs, m_availability, m_results);
  m_dialog->show();
}

void CompressionWindows::openSplitSettings() { m_splitSettings = frmJack::openFromPanel(m_panel); }

}  // namespace zt
