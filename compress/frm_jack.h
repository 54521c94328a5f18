// frmJack: the split settings. The piece size, from a list of media sizes or typed in kilobytes, and whether
// the pieces join themselves; saved at "O K" for the next compression run.
#pragma once

#include <QDialog>
#include <QPointer>

#include "platform/run_interfaces.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zt {

class frmInBox;

class frmJack final : public QDialog {
  Q_OBJECT
 public:
  // From the panel's menu "Jack32.dllの設定": the panel is disabled until the window closes.
  static frmJack *openFromPanel(Panel &panel);
  // From the compression dialog's "Jack設定" (the dialog has disabled itself): saving refreshes its split
  // caption and size, and closing hands it back, enabled, while the panel stays disabled under it.
  static frmJack *openFromInBox(Panel &panel, frmInBox &inbox);

  [[nodiscard]] QListWidget *lstJack() const { return m_lstJack; }
  [[nodiscard]] QLineEdit *txtJackSize() const { return m_txtJackSize; }
  [[nodiscard]] QCheckBox *chkSfx() const { return m_chkSfx; }
  [[nodiscard]] QLineEdit *txtFrom() const { return m_txtFrom; }
  [[nodiscard]] QPushButton *cmdOk() const { return m_cmdOk; }
  [[nodiscard]] QPushButton *cmdCancel() const { return m_cmdCancel; }

  static constexpr double kClientWidth = 2775, kClientHeight = 2850;

 public slots:
  void reject() override;  // Esc: the same as "キャンセル"

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  frmJack(Panel &panel, frmInBox *inbox);
  void listClicked();
  void confirm();

  Panel &m_panel;
  QPointer<frmInBox> m_inbox;
  bool m_closed = false;

  QListWidget *m_lstJack;
  QLabel *m_label1, *m_label2;
  QLineEdit *m_txtJackSize, *m_txtFrom;
  QCheckBox *m_chkSfx;
  QPushButton *m_cmdOk, *m_cmdCancel;
};

}  // namespace zt
