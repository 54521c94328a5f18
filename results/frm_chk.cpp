#include "results/frm_chk.h"

#include <QCloseEvent>
#include <QFont>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

#include "platform/japanese_fonts.h"
#include "platform/stays_on_top.h"
#include "platform/twips.h"
#include "platform/window_placement.h"

namespace zt {
namespace {

int Px(double twips) { return TwipsToWholePixels(twips); }

}  // namespace

frmChk::frmChk(Panel &panel)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      m_panel(panel),
      m_lstChk(new QListWidget(this)),
      m_cmdClose(new QPushButton(QStringLiteral("閉じる"), this)) {
  setObjectName(QStringLiteral("frmChk"));
  setWindowTitle(QStringLiteral("検査結果"));
  m_lstChk->setObjectName(QStringLiteral("lstChk"));
  m_lstChk->setFont(JapaneseFixedPitchFont(9));
  m_lstChk->setSortingEnabled(false);
  m_lstChk->setUniformItemSizes(true);  // thousands of lines stay cheap
  m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
  m_lstChk->setGeometry(Px(60), Px(60), Px(4590), Px(2580));
  m_cmdClose->setGeometry(Px(3660), Px(2760), Px(975), Px(375));
  resize(Px(kClientWidth), Px(kClientHeight));
  connect(m_cmdClose, &QPushButton::clicked, this, &QWidget::close);
}

void frmChk::hideWindow() { hide(); }

void frmChk::setCaption(const std::string &caption) { setWindowTitle(QString::fromStdString(caption)); }

void frmChk::clear() { m_lstChk->clear(); }

void frmChk::addLine(const std::string &line) { m_lstChk->addItem(QString::fromUtf8(line.data(), qsizetype(line.size()))); }

void frmChk::removeLastLine() {
  if (const int n = m_lstChk->count(); n > 0) delete m_lstChk->takeItem(n - 1);
}

TwipRect frmChk::outerRectTwips() const {
  const QRect r = frameGeometry();
  return {PixelsToTwips(r.x()), PixelsToTwips(r.y()), PixelsToTwips(r.width()), PixelsToTwips(r.height())};
}

void frmChk::moveTo(double leftTwips, double topTwips) {
  // Centred over a panel that sits in a screen corner (where a fresh start puts it) the window would hang
  // off the screen; keep it on the screen that holds the panel, as far as it fits.
  move(KeptOnArea(QPoint(Px(leftTwips), Px(topTwips)), frameGeometry().size(), m_panel.screenArea()));
}

void frmChk::showWindow() { show(); }

void frmChk::setTopMostBand(bool above) { SetStaysOnTop(this, above); }

void frmChk::unload() {
  hide();
  handBackPanel();
}

void frmChk::handBackPanel() {
  m_lstChk->clear();
  if (windowHandle()) SetStaysOnTop(this, false);  // the next run decides the band afresh
  m_panel.setTopMostBand(m_panel.option(PanelOption::TopMost));
  m_panel.setInputEnabled(true);
}

void frmChk::closeEvent(QCloseEvent *event) {
  event->accept();
  handBackPanel();
}

void frmChk::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layoutControls();
}

// Layout in outer twips (client + the fixed 125 x 375 frame): list Wo - 230 x Ho - 1020 at (60, 60), button at
// (Wo - 1185, Ho - 870); the margins are the same under every window manager. Smaller sizes clamp at 0.
void frmChk::layoutControls() {
  const double wo = PixelsToTwips(width()) + kFrameWidth;
  const double ho = PixelsToTwips(height()) + kFrameHeight;
  m_lstChk->setGeometry(Px(60), Px(60), Px(std::max(0.0, wo - 230)), Px(std::max(0.0, ho - 1020)));
  m_cmdClose->move(Px(std::max(0.0, wo - 1185)), Px(std::max(0.0, ho - 870)));
}

}  // namespace zt
