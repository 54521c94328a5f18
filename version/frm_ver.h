// frmVer: the version window. The program's name and version, each archiver library's version or absence,
// and a link to the program's own help page. Topmost while open.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

#include "archivers/library_table.h"
#include "platform/run_interfaces.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zt {

class frmVer final : public QDialog {
  Q_OBJECT
 public:
  // How the link is opened; by default the desktop's browser (QDesktopServices), never waited for.
  using UrlOpener = std::function<void(const QUrl &)>;

  // The load steps: the library list, the caption copied from the panel's logo, centred over the panel,
  // topmost (and the panel out of the band when "TopMost" is on). The menu command has disabled the panel.
  frmVer(Panel &panel, ArchiverTable &libs, const LibraryAvailability &availability, const QString &logoCaption,
         UrlOpener opener = {});

  // The help page the link opens: the program folder's page.
  [[nodiscard]] static QUrl HelpPage();

  [[nodiscard]] QLabel *lblVer() const { return m_lblVer; }
  [[nodiscard]] QPlainTextEdit *txtVer() const { return m_txtVer; }
  [[nodiscard]] QLabel *lblForward() const { return m_lblForward; }
  [[nodiscard]] QPushButton *cmdOk() const { return m_cmdOk; }
  [[nodiscard]] QLabel *picture() const { return m_picture; }

  static constexpr double kClientWidth = 2655, kClientHeight = 2640;

 public slots:
  void reject() override;  // Esc: the same as "閉じる"

 protected:
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  Panel &m_panel;
  UrlOpener m_opener;
  bool m_closed = false;
  QLabel *m_lblVer, *m_lblForward, *m_picture;
  QPlainTextEdit *m_txtVer;
  QPushButton *m_cmdOk;
};

}  // namespace zt
