#include "compress/frm_in_box.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "compress/compression_run.h"
#include "compress/format_table.h"
#include "compress/frm_jack.h"
#include "compress/split_settings.h"
#include "platform/japanese_fonts.h"
#include "platform/services.h"
#include "platform/stays_on_top.h"
#include "platform/twips.h"
#include "platform/window_placement.h"

namespace zt {
namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string Bytes(const QString &text) { return text.toStdString(); }

}  // namespace

frmInBox::frmInBox(Panel &panel, ArchiverTable &libs, const LibraryAvailability &availability, ResultWindow &results)
    : QDialog(nullptr),
      m_panel(panel),
      m_libs(libs),
      m_availability(availability),
      m_results(results),
      m_lblType1(new QLabel(QStringLiteral("書庫の形式"), this)),
      m_lblJack(new QLabel(this)),
      m_lblJackSize(new QLabel(this)),
      m_lblArcName(new QLabel(QStringLiteral("ファイル名"), this)),
      m_lstArc(new QListWidget(this)),
      m_chkJack(new QCheckBox(QStringLiteral("圧縮後Jackで分割"), this)),
      m_chkAfterJack(new QCheckBox(QStringLiteral("分割後書庫ファイルは削除"), this)),
      m_cmdConf2(new QPushButton(QStringLiteral("Jack設定"), this)),
      m_cmdCompress(new QPushButton(QStringLiteral("圧縮開始"), this)),
      m_cmdCancel(new QPushButton(QStringLiteral("キャンセル"), this)),
      m_cboArcName(new QLineEdit(this)) {
  SetUpFixedWindow(this, QStringLiteral("frmInBox"), QStringLiteral("圧縮"), kClientWidth, kClientHeight);

  const std::pair<QWidget *, const char *> names[] = {
      {m_lblType1, "lblType1"},   {m_lstArc, "lstArc"},         {m_chkJack, "chkJack"},
      {m_cmdConf2, "cmdConf2"},   {m_lblJack, "lblJack"},       {m_lblJackSize, "lblJackSize"},
      {m_chkAfterJack, "chkAfterJack"}, {m_lblArcName, "lblArcName"}, {m_cboArcName, "cboArcName"},
      {m_cmdCompress, "cmdCompress"}, {m_cmdCancel, "cmdCancel"}};
  for (const auto &[w, name] : names) w->setObjectName(QLatin1String(name));
  PlaceTwips(m_lblType1, 120, 240, 975, 255);
  PlaceTwips(m_lstArc, 120, 480, 2895, 1860);
  PlaceTwips(m_chkJack, 3240, 120, 1815, 375);
  PlaceTwips(m_cmdConf2, 5040, 120, 975, 375);
  PlaceTwips(m_lblJack, 3480, 495, 1575, 180);
  PlaceTwips(m_lblJackSize, 1320, 120, 735, 255);
  PlaceTwips(m_chkAfterJack, 3240, 720, 2655, 375);
  PlaceTwips(m_lblArcName, 3240, 1200, 975, 255);
  PlaceTwips(m_cboArcName, 3240, 1440, 2655, 255);
  PlaceTwips(m_cmdCompress, 3240, 1800, 1095, 495);
  PlaceTwips(m_cmdCancel, 4800, 1800, 1095, 495);
  m_lblArcName->setFont(JapaneseProportionalFont(9.75));
  QFont underlined = font();
  underlined.setUnderline(true);
  m_lblJack->setFont(underlined);
  m_lblJackSize->hide();
  m_lstArc->setSortingEnabled(false);
  // As a classic list box: the longest entries may touch the edge, but no horizontal scroll bar takes
  // a row's height from the list.
  m_lstArc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_lstArc->setTextElideMode(Qt::ElideNone);
  m_chkAfterJack->setEnabled(false);
  m_cmdCompress->setDefault(true);
  m_cmdCompress->setAutoDefault(true);
  m_cmdConf2->setAutoDefault(false);
  m_cmdCancel->setAutoDefault(false);

  // On a selection only: the list taking the focus makes its first entry current without selecting it.
  connect(m_lstArc, &QListWidget::itemSelectionChanged, this, [this] { listClicked(); });
  connect(m_chkJack, &QCheckBox::clicked, this, [this] { splitClicked(); });
  connect(m_cmdCompress, &QPushButton::clicked, this, [this] { compress(); });
  connect(m_cmdConf2, &QPushButton::clicked, this, [this] { openSplitSettings(); });
  connect(m_cmdCancel, &QPushButton::clicked, this, [this] { closingSteps(); });

  // The load steps, in order.
  m_lblJack->setText(Q(StoredSplitCaption()));
  m_lblJackSize->setText(Q(StoredSplitSize()));
  for (std::string_view text : OfferedFormats(droppedFiles, m_availability)) m_lstArc->addItem(Q(text));
  if (!m_availability.has(LibraryId::Jack)) {
    m_lblJack->setEnabled(false);
    m_chkJack->setEnabled(false);
    m_cmdConf2->setEnabled(false);
  }
  selectStoredFormat();
  CentreOverPanel(this, m_panel);
  if (m_panel.option(PanelOption::TopMost)) {
    SetStaysOnTop(this, true);
    m_panel.setTopMostBand(false);
  } else {
    SetStaysOnTop(this, false);
  }
  m_cboArcName->setFocus();
}

void frmInBox::selectStoredFormat() {
  const std::string code = ReadSetting("Main", "DefaultArcType", "LHA");
  const QList<QListWidgetItem *> found = m_lstArc->findItems(Q(ListTextOfCode(code)), Qt::MatchExactly);
  if (found.isEmpty()) return;  // its library is missing, or "何もしない" is not offered: nothing selected
  m_lstArc->setCurrentItem(found.front());
  if (code == kSplitOnlyCode && m_availability.has(LibraryId::Jack)) m_chkAfterJack->setEnabled(false);
}

void frmInBox::listClicked() {
  if (!m_availability.has(LibraryId::Jack)) return;
  const bool archive = formatText() != kSplitOnlyText;
  m_cboArcName->setEnabled(archive);
  m_lblArcName->setEnabled(archive);
  m_chkAfterJack->setEnabled(archive);
}

void frmInBox::splitClicked() {
  if (!m_availability.has(LibraryId::Jack)) return;
  m_chkAfterJack->setEnabled(m_chkJack->isChecked() && formatText() != kSplitOnlyText);
}

void frmInBox::compress() {
  if (m_closed) return;
  (void)RunCompression({m_panel, m_libs, m_availability, m_results, *this, Messages(), AppFolder()});
}

void frmInBox::openSplitSettings() {
  setInputEnabled(false);
  frmJack::openFromInBox(m_panel, *this);
}

std::string frmInBox::formatText() const {
  const QList<QListWidgetItem *> selected = m_lstArc->selectedItems();
  return selected.isEmpty() ? std::string() : Bytes(selected.front()->text());
}

std::string frmInBox::archiveNameText() const { return Bytes(m_cboArcName->text()); }
bool frmInBox::archiveNameEnabled() const { return m_cboArcName->isEnabled(); }
bool frmInBox::splitChecked() const { return m_chkJack->isChecked(); }
bool frmInBox::deleteAfterSplitChecked() const { return m_chkAfterJack->isChecked(); }
std::string frmInBox::splitSizeText() const { return Bytes(m_lblJackSize->text()); }
uintptr_t frmInBox::ownerWindowId() const { return static_cast<uintptr_t>(winId()); }

void frmInBox::setSplitCaption(const QString &caption, const QString &sizeKb) {
  m_lblJack->setText(caption);
  m_lblJackSize->setText(sizeKb);
}

void frmInBox::setInputEnabled(bool on) { QDialog::setEnabled(on); }

void frmInBox::setTopMostBand(bool above) { SetStaysOnTop(this, above); }

void frmInBox::unload() { closingSteps(); }

void frmInBox::reject() { closingSteps(); }

void frmInBox::closeEvent(QCloseEvent *event) {
  if (!m_closed) {
    m_closed = true;
    m_panel.setTopMostBand(m_panel.option(PanelOption::TopMost));
    m_panel.setInputEnabled(true);
  }
  event->accept();  // not QDialog's: it would ask reject() again and keep the window open
}

void frmInBox::closingSteps() {
  if (!m_closed) close();  // closeEvent hands the panel back; the dialog then goes for good
}

}  // namespace zt
