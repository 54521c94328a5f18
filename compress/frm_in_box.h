// frmInBox: the compression dialog. The user picks a format among those whose libraries are present, types
// the archive's name and may have it split afterwards; "圧縮開始" (Enter) starts the run, Esc cancels.
#pragma once

#include <QDialog>

#include "archivers/library_table.h"
#include "compress/compression_dialog.h"
#include "platform/run_interfaces.h"
#include "results/result_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zt {

class frmInBox final : public QDialog, public CompressionDialog {
  Q_OBJECT
 public:
  // Runs the dialog's load steps for droppedFiles: the split caption, the offered formats, the stored format
  // selected, centred over the panel, the topmost band taken from it when "TopMost" is on. Not shown yet.
  frmInBox(Panel &panel, ArchiverTable &libs, const LibraryAvailability &availability, ResultWindow &results);

  // CompressionDialog
  [[nodiscard]] std::string formatText() const override;
  [[nodiscard]] std::string archiveNameText() const override;
  [[nodiscard]] bool archiveNameEnabled() const override;
  [[nodiscard]] bool splitChecked() const override;
  [[nodiscard]] bool deleteAfterSplitChecked() const override;
  [[nodiscard]] std::string splitSizeText() const override;
  [[nodiscard]] uintptr_t ownerWindowId() const override;
  void unload() override;

  // What the split settings change when they are saved from here, and how they hand the dialog back.
  void setSplitCaption(const QString &caption, const QString &sizeKb);
  void setInputEnabled(bool on);
  void setTopMostBand(bool above);

  [[nodiscard]] QListWidget *lstArc() const { return m_lstArc; }
  [[nodiscard]] QCheckBox *chkJack() const { return m_chkJack; }
  [[nodiscard]] QCheckBox *chkAfterJack() const { return m_chkAfterJack; }
  [[nodiscard]] QPushButton *cmdConf2() const { return m_cmdConf2; }
  [[nodiscard]] QLabel *lblJack() const { return m_lblJack; }
  [[nodiscard]] QLabel *lblJackSize() const { return m_lblJackSize; }
  [[nodiscard]] QLabel *lblArcName() const { return m_lblArcName; }
  [[nodiscard]] QLineEdit *cboArcName() const { return m_cboArcName; }
  [[nodiscard]] QPushButton *cmdCompress() const { return m_cmdCompress; }
  [[nodiscard]] QPushButton *cmdCancel() const { return m_cmdCancel; }

  static constexpr double kClientWidth = 6105, kClientHeight = 2490;

 public slots:
  void reject() override;  // Esc: the same as "キャンセル"

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  void selectStoredFormat();
  void listClicked();
  void splitClicked();
  void compress();
  void openSplitSettings();
  void closingSteps();

  Panel &m_panel;
  ArchiverTable &m_libs;
  const LibraryAvailability &m_availability;
  ResultWindow &m_results;
  bool m_closed = false;

  QLabel *m_lblType1, *m_lblJack, *m_lblJackSize, *m_lblArcName;
  QListWidget *m_lstArc;
  QCheckBox *m_chkJack, *m_chkAfterJack;
  QPushButton *m_cmdConf2, *m_cmdCompress, *m_cmdCancel;
  QLineEdit *m_cboArcName;
};

}  // namespace zt
