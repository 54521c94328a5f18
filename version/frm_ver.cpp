#include "version/frm_ver.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/settings.h"
#include "platform/japanese_fonts.h"
#include "platform/stays_on_top.h"
#include "platform/twips.h"
#include "platform/window_placement.h"
#include "version/version_text.h"

namespace zt {
QUrl frmVer::HelpPage() { return QUrl::fromLocalFile(QFile::decodeName((AppFolder() + kHelpPageName).c_str())); }

frmVer::frmVer(Panel &panel, ArchiverTable &libs, const LibraryAvailability &availability,
               const QString &logoCaption, UrlOpener opener)
    : QDialog(nullptr),
      m_panel(panel),
      m_opener(opener ? std::move(opener) : UrlOpener([](const QUrl &url) { (void)QDesktopServices::openUrl(url); })),
      m_lblVer(new QLabel(this)),
      m_lblForward(new QLabel(QStringLiteral("ホームページへ"), this)),
      m_picture(new QLabel(this)),
      m_txtVer(new QPlainTextEdit(this)),
      m_cmdOk(new QPushButton(QStringLiteral("閉じる"), this)) {
  SetUpFixedWindow(this, QStringLiteral("frmVer"), QStringLiteral("Infomation"), kClientWidth, kClientHeight);
  m_lblVer->setObjectName(QStringLiteral("lblVer"));
  m_txtVer->setObjectName(QStringLiteral("txtVer"));
  m_lblForward->setObjectName(QStringLiteral("lblForward"));
  m_cmdOk->setObjectName(QStringLiteral("cmdOk"));
  PlaceTwips(m_lblVer, 120, 240, 2175, 255);
  PlaceTwips(m_txtVer, 120, 600, 2415, 1455);
  PlaceTwips(m_lblForward, 120, 2280, 1215, 195);
  PlaceTwips(m_cmdOk, 1440, 2160, 1095, 375);
  PlaceTwips(m_picture, 2040, 0, 480, 480);

  m_txtVer->setReadOnly(true);
  m_txtVer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_txtVer->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_txtVer->setFont(JapaneseFixedPitchFont(9.75));

  QFont link = JapaneseProportionalFont(8.25);
  link.setUnderline(true);
  m_lblForward->setFont(link);
  QPalette pal = m_lblForward->palette();
  pal.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xC0));
  m_lblForward->setPalette(pal);
  m_lblForward->setCursor(Qt::PointingHandCursor);
  m_lblForward->setToolTip(QStringLiteral("Zemtropa ヘルプ  ") + HelpPage().toString());
  m_lblForward->installEventFilter(this);

  if (const auto *panelWidget = dynamic_cast<const QWidget *>(&panel)) setWindowIcon(panelWidget->windowIcon());
  m_picture->setPixmap(windowIcon().pixmap(TwipsToWholePixels(480), TwipsToWholePixels(480)));

  m_cmdOk->setDefault(true);
  connect(m_cmdOk, &QPushButton::clicked, this, [this] {
    m_panel.setInputEnabled(true);
    close();
  });

  // The load steps.
  const std::string text = VersionListText(libs, availability);
  m_txtVer->setPlainText(QString::fromStdString(text));
  m_lblVer->setText(logoCaption);
  CentreOverPanel(this, m_panel);
  SetStaysOnTop(this, true);
  if (m_panel.option(PanelOption::TopMost)) m_panel.setTopMostBand(false);
}

bool frmVer::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_lblForward && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    m_opener(HelpPage());  // whether a browser opened it is not looked at
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void frmVer::reject() { close(); }

void frmVer::closeEvent(QCloseEvent *event) {
  if (!m_closed) {
    m_closed = true;
    m_panel.setInputEnabled(true);
    m_panel.setTopMostBand(m_panel.option(PanelOption::TopMost));
  }
  event->accept();
}

}  // namespace zt
