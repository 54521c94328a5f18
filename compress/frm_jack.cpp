#include "compress/frm_jack.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "compress/compression_dialog.h"
#include "compress/frm_in_box.h"
#include "compress/split_settings.h"
#include "platform/japanese_fonts.h"
#include "platform/services.h"
#include "platform/stays_on_top.h"
#include "platform/twips.h"
#include "platform/window_placement.h"

namespace zt {
namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

frmJack::frmJack(Panel &panel, frmInBox *inbox)
    : QDialog(nullptr),
      m_panel(panel),
      m_inbox(inbox),
      m_lstJack(new QListWidget(this)),
      m_label1(new QLabel(QStringLiteral("サイズ指定（1KB=1024Byte換算）"), this)),
      m_label2(new QLabel(QStringLiteral("KB"), this)),
      m_txtJackSize(new QLineEdit(this)),
      m_txtFrom(new QLineEdit(this)),
      m_chkSfx(new QCheckBox(QStringLiteral("自己結合形式"), this)),
      m_cmdOk(new QPushButton(QStringLiteral("O K"), this)),
      m_cmdCancel(new QPushButton(QStringLiteral("キャンセル"), this)) {
  SetUpFixedWindow(this, QStringLiteral("frmJack"), QStringLiteral("Jack32の切り裂き設定"), kClientWidth, kClientHeight);
  const std::pair<QWidget *, const char *> names[] = {
      {m_lstJack, "lstJack"}, {m_label1, "Label1"}, {m_txtJackSize, "txtJackSize"}, {m_label2, "Label2"},
      {m_chkSfx, "chkSfx"},   {m_txtFrom, "txtFrom"}, {m_cmdOk, "cmdOk"},           {m_cmdCancel, "cmdCancel"}};
  for (const auto &[w, name] : names) w->setObjectName(QLatin1String(name));
  PlaceTwips(m_lstJack, 120, 120, 2535, 960);
  PlaceTwips(m_label1, 120, 1200, 2655, 255);
  PlaceTwips(m_txtJackSize, 1320, 1440, 975, 270);
  PlaceTwips(m_label2, 2400, 1500, 375, 255);
  PlaceTwips(m_chkSfx, 120, 1920, 1575, 255);
  PlaceTwips(m_txtFrom, 2160, 1920, 495, 270);
  PlaceTwips(m_cmdOk, 120, 2400, 1095, 375);
  PlaceTwips(m_cmdCancel, 1560, 2400, 1095, 375);
  m_txtJackSize->setAlignment(Qt::AlignRight);
  m_txtFrom->hide();
  // Enter in the size box confirms, as in any settings window; Esc cancels.
  m_cmdOk->setDefault(true);
  m_cmdCancel->setAutoDefault(false);

  // On a selection only: the list taking the focus makes its first entry current without selecting it.
  connect(m_lstJack, &QListWidget::itemSelectionChanged, this, [this] { listClicked(); });
  connect(m_cmdOk, &QPushButton::clicked, this, [this] { confirm(); });
  connect(m_cmdCancel, &QPushButton::clicked, this, [this] { close(); });

  // The load steps.
  for (const SplitSizeChoice &choice : kSplitSizeChoices) m_lstJack->addItem(Q(choice.text));
  const StoredSplitChoice stored = ReadSplitChoice();
  const QList<QListWidgetItem *> found = m_lstJack->findItems(Q(stored.sizeCaption), Qt::MatchExactly);
  if (!stored.sizeCaption.empty() && !found.isEmpty()) m_lstJack->setCurrentItem(found.front());
  m_chkSfx->setChecked(stored.selfJoining);
  m_txtJackSize->setFocus();
}

frmJack *frmJack::openFromPanel(Panel &panel) {
  panel.setInputEnabled(false);
  auto *w = new frmJack(panel, nullptr);
  CentreOverPanel(w, panel);
  w->show();
  if (panel.option(PanelOption::TopMost)) {
    panel.setTopMostBand(false);
    SetStaysOnTop(w, true);
  }
  w->m_txtFrom->setText(QStringLiteral("main"));
  return w;
}

frmJack *frmJack::openFromInBox(Panel &panel, frmInBox &inbox) {
  auto *w = new frmJack(panel, &inbox);
  CentreOverPanel(w, panel);
  w->show();
  panel.setInputEnabled(false);
  if (panel.option(PanelOption::TopMost)) {
    panel.setTopMostBand(false);
    inbox.setTopMostBand(false);
    SetStaysOnTop(w, true);
  }
  w->m_txtFrom->setText(QStringLiteral("inbox"));
  return w;
}

void frmJack::listClicked() {
  const QList<QListWidgetItem *> selected = m_lstJack->selectedItems();
  if (selected.isEmpty()) return;
  const QListWidgetItem *item = selected.front();
  for (const SplitSizeChoice &choice : kSplitSizeChoices)
    if (item->text() == Q(choice.text)) m_txtJackSize->setText(Q(choice.size));
}

void frmJack::confirm() {
  if (m_txtJackSize->text().isEmpty()) {
    Messages().critical("分割サイズを入力してください。", "Jack32");
    return;
  }
  const QList<QListWidgetItem *> selected = m_lstJack->selectedItems();
  const QString caption = selected.isEmpty() ? QString() : selected.front()->text();
  SaveSplitSettings(caption.toStdString(), m_txtJackSize->text().toStdString(), m_chkSfx->isChecked());
  if (m_txtFrom->text() == QLatin1String("inbox") && m_inbox)
    m_inbox->setSplitCaption(Q(SplitCaption(caption.toStdString(), m_chkSfx->isChecked())), m_txtJackSize->text());
  close();
}

void frmJack::reject() { close(); }

void frmJack::closeEvent(QCloseEvent *event) {
  if (!m_closed) {
    m_closed = true;
    const bool topMost = m_panel.option(PanelOption::TopMost);
    if (m_txtFrom->text() == QLatin1String("inbox")) {
      if (m_inbox) {
        if (topMost) {
          m_panel.setTopMostBand(false);
          m_inbox->setTopMostBand(true);
        }
        m_inbox->setInputEnabled(true);
      }
    } else {
      if (topMost) m_panel.setTopMostBand(true);
      m_panel.setInputEnabled(true);
    }
  }
  event->accept();
}

}  // namespace zt
