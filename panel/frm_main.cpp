#include "panel/frm_main.h"

#include "panel/panel_controls.h"
#include "panel/panel_texts.h"
#include "platform/colour_value.h"
#include "platform/file_attributes.h"
#include "platform/picture_file.h"
#include "platform/system_colours.h"
#include "platform/settings.h"
#include "platform/stays_on_top.h"
#include "platform/twips.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <map>

namespace zt {

namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QIcon PanelIcon() {
  // Three quarters for the three zones, the fourth for the corner with the options.
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.fillRect(1, 1, 14, 14, QColor(0x3a, 0x6e, 0xc8));
  p.fillRect(17, 1, 14, 14, QColor(0x3a, 0xa0, 0x5a));
  p.fillRect(1, 17, 14, 14, QColor(0xd0, 0x8a, 0x2a));
  p.fillRect(17, 17, 14, 14, QColor(0xb0, 0xb0, 0xb0));
  p.end();
  return QIcon(pm);
}

void SetTextColour(QWidget *w, const QColor &c) {
  QPalette pal = w->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) pal.setColor(group, QPalette::WindowText, c);
  w->setPalette(pal);
}

// IPAPGothic and Noto run wider than ＭＳ Ｐゴシック; a label whose words would be clipped gets the largest
// size up to the panel's, in quarter points, at which each word fits the label's initial width.
// Unhinted advances grow with the font's pixel size, so the widest word measured once gives the size to
// try; each size measured costs a font engine, and the one chosen is the one the label then paints with.
void FitFontToWidth(QLabel *label, double widthTwips) {
  const int width = TwipsToWholePixels(widthTwips);
  QFont font = label->font();
  const QStringList words = label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  auto widest = [&](const QFont &f) {
    const QFontMetricsF m(f);
    qreal most = 0;
    for (const QString &w : words) most = std::max(most, m.horizontalAdvance(w));
    return most;
  };
  auto fits = [&](const QFont &f) {
    const QFontMetrics m(f);
    for (const QString &w : words)
      if (m.horizontalAdvance(w) > width) return false;
    return true;
  };
  constexpr double kStep = 0.25, kSmallest = 6.5;
  const double start = font.pointSizeF();
  if (start <= kSmallest || fits(font)) return;
  // The pixel size Qt gives a point size, and the widest word's advance per pixel at the start size.
  const auto pixels = [&](double points) { return std::lround(points * label->logicalDpiY() / 72.0); };
  const double perPixel = widest(font) / static_cast<double>(std::max(1L, pixels(start)));
  double size = start - kStep;
  while (size > kSmallest && perPixel * static_cast<double>(pixels(size)) > width) size -= kStep;
  font.setPointSizeF(size);
  while (!fits(font) && font.pointSizeF() > kSmallest) font.setPointSizeF(font.pointSizeF() - kStep);
  label->setFont(font);
}

constexpr std::array<PanelControl, 6> kShapeControls{PanelControl::shp1a, PanelControl::shp1b, PanelControl::shp2a,
                                                     PanelControl::shp2b, PanelControl::shp3a, PanelControl::shp3b};

}  // namespace

frmMain::frmMain(QWidget *parent)
    : QWidget(parent),
      m_clExplain(kSystemWindowText),
      m_clLogo(kSystemButtonText),
      m_clDll(kPureBlue),
      m_clBack(kSystemButtonFace) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(Q(panel_text::kCaption));
  setWindowIcon(PanelIcon());
  setFont(JapaneseProportionalFont(9));
  m_layout = InitialLayout();
  buildControls();
  buildMenu();
  resize(TwipsToWholePixels(kInitialClientWidth), TwipsToWholePixels(kInitialClientHeight));
  applyLayout(m_layout);
  applyColours();
}

frmMain::~frmMain() = default;

void frmMain::buildControls() {
  // Created bottom first: the wallpaper beneath everything, then the bevels, then the labels and toggles.
  m_imgBack = new QLabel(this);
  m_imgBack->setObjectName(QStringLiteral("imgBack"));
  m_imgBack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  const QColor grey(0x80, 0x80, 0x80), white(0xFF, 0xFF, 0xFF);
  for (std::size_t i = 0; i < m_shapes.size(); ++i) {
    m_shapes[i] = new BevelLine(this, i % 2 == 0 ? grey : white);
    m_shapes[i]->setObjectName(Q(ControlName(kShapeControls[i])));
  }

  auto zone = [this](const char *name, std::string_view caption, std::string_view tip) {
    auto *l = new DropLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    l->setText(Q(caption));
    l->setToolTip(Q(tip));
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setWordWrap(true);
    l->onDrop = [this, l](const DropData &drop) { dispatch(l, drop); };
    return l;
  };
  m_lbl1 = zone("lbl1", panel_text::kCompressCaption, panel_text::kCompressTip);
  m_lbl2 = zone("lbl2", panel_text::kExtractCaption, panel_text::kExtractTip);
  m_lbl3 = zone("lbl3", panel_text::kTestCaption, panel_text::kTestTip);

  m_lblLogo = new DropLabel(this);
  m_lblLogo->setObjectName(QStringLiteral("lblLogo"));
  m_lblLogo->setText(Q(panel_text::kLogoCaption));
  m_lblLogo->setToolTip(Q(panel_text::kLogoTip));
  m_lblLogo->setAlignment(Qt::AlignRight | Qt::AlignTop);
  m_lblLogo->setWordWrap(true);
  m_lblLogo->onDrop = [this](const DropData &drop) { dropWallpaper(drop); };
  m_lblLogo->onDoubleClick = [this] { removeWallpaper(); };
  FitFontToWidth(m_lblLogo, InitialLayout()[PanelControl::lblLogo].width);

  auto toggle = [this](const char *name, std::string_view caption, std::string_view tip) {
    auto *t = new OptionToggle(this, Q(caption));
    t->setObjectName(QString::fromLatin1(name));
    t->setToolTip(Q(tip));
    return t;
  };
  m_chkTop = toggle("chkTop", panel_text::kTopCaption, panel_text::kTopTip);
  m_chkFolder = toggle("chkFolder", panel_text::kFolderCaption, panel_text::kFolderTip);
  m_chkDesktop = toggle("chkDesktop", panel_text::kDesktopCaption, panel_text::kDesktopTip);
  connect(m_chkTop, &QAbstractButton::toggled, this, [this] { onTopToggled(); });
  m_chkTop->onFocusIn = [this] { onTopToggled(); };
  connect(m_chkFolder, &QAbstractButton::toggled, this, [this] { update(); });
  connect(m_chkDesktop, &QAbstractButton::toggled, this, [this] { update(); });

  m_lblDll = new QLabel(this);
  m_lblDll->setObjectName(QStringLiteral("lblDll"));
  m_lblDll->setText(Q(panel_text::kDllCaption));
  m_lblDll->setAlignment(Qt::AlignRight | Qt::AlignTop);
  FitFontToWidth(m_lblDll, InitialLayout()[PanelControl::lblDll].width);
}

void frmMain::buildMenu() {
  m_mnuSetup = new QMenu(Q(panel_text::kSetupMenuCaption), this);
  m_mnuSetup->setObjectName(QStringLiteral("mnuSetup"));
  QMenu *sub = nullptr;
  std::map<std::string_view, QAction *> byName;  // only while the menu is wired
  for (const auto &item : panel_text::kSetupMenu) {
    QMenu *into = item.inSubmenu ? sub : m_mnuSetup;
    QAction *a = nullptr;
    switch (item.kind) {
      case panel_text::MenuKind::Submenu:
        sub = m_mnuSetup->addMenu(Q(item.caption));
        sub->setObjectName(Q(item.name));
        a = sub->menuAction();
        break;
      case panel_text::MenuKind::Separator:
        a = into->addSeparator();
        break;
      case panel_text::MenuKind::Check:
        a = into->addAction(Q(item.caption));
        a->setCheckable(true);
        break;
      case panel_text::MenuKind::Command:
        a = into->addAction(Q(item.caption));
        break;
    }
    a->setObjectName(Q(item.name));
    byName[item.name] = a;
    if (item.option) m_optionActions[static_cast<std::size_t>(*item.option)] = a;
  }
  auto menuOption = [this](PanelOption o) { return m_optionActions[static_cast<std::size_t>(o)]; };
  QAction *setTxt = byName.at("mnuSetTxt"), *setLogo = byName.at("mnuSetLogo"), *setDll = byName.at("mnuSetDll");
  // The four option marks flip on their own (checkable actions); the rest act here.
  connect(menuOption(PanelOption::ClrLine), &QAction::triggered, this, [this](bool on) { setLinesHidden(on); });
  connect(menuOption(PanelOption::ClrTxt), &QAction::triggered, this, [this, setTxt](bool on) {
    setCaptionsHidden(on);
    setTxt->setEnabled(!on);
  });
  connect(menuOption(PanelOption::ClrLogo), &QAction::triggered, this, [this, setLogo](bool on) {
    m_lblLogo->setVisible(!on);
    setLogo->setEnabled(!on);
  });
  connect(menuOption(PanelOption::ClrDll), &QAction::triggered, this, [this, setDll](bool on) {
    m_lblDll->setVisible(!on);
    setDll->setEnabled(!on);
  });
  connect(setTxt, &QAction::triggered, this, [this] { chooseColour(PanelColour::Explain); });
  connect(setLogo, &QAction::triggered, this, [this] { chooseColour(PanelColour::Logo); });
  connect(setDll, &QAction::triggered, this, [this] { chooseColour(PanelColour::Dll); });
  connect(byName.at("mnuSetBack"), &QAction::triggered, this, [this] { chooseColour(PanelColour::Back); });
  connect(byName.at("mnuSetJack"), &QAction::triggered, this, [this] { if (m_splitSettingsCommand) m_splitSettingsCommand(); });
  connect(byName.at("mnuVer"), &QAction::triggered, this, [this] { if (m_versionCommand) m_versionCommand(); });
}

QWidget *frmMain::control(PanelControl c) const {
  switch (c) {
    case PanelControl::lbl1: return m_lbl1;
    case PanelControl::lbl2: return m_lbl2;
    case PanelControl::lbl3: return m_lbl3;
    case PanelControl::shp1a: return m_shapes[0];
    case PanelControl::shp1b: return m_shapes[1];
    case PanelControl::shp2a: return m_shapes[2];
    case PanelControl::shp2b: return m_shapes[3];
    case PanelControl::shp3a: return m_shapes[4];
    case PanelControl::shp3b: return m_shapes[5];
    case PanelControl::lblLogo: return m_lblLogo;
    case PanelControl::chkTop: return m_chkTop;
    case PanelControl::chkFolder: return m_chkFolder;
    case PanelControl::chkDesktop: return m_chkDesktop;
    case PanelControl::lblDll: return m_lblDll;
    case PanelControl::imgBack: return m_imgBack;
  }
  return nullptr;
}

void frmMain::applyLayout(const PanelLayout &layout) {
  m_layout = layout;
  for (std::size_t i = 0; i < kPanelControlCount; ++i) {
    const auto c = static_cast<PanelControl>(i);
    if (c == PanelControl::imgBack) continue;  // the wallpaper is never moved or scaled
    const ControlRect &r = layout[c];
    control(c)->setGeometry(TwipsToWholePixels(r.left), TwipsToWholePixels(r.top), TwipsToWholePixels(r.width),
                            TwipsToWholePixels(r.height));
  }
}

void frmMain::relayout() {
  if (auto layout = LayoutForClient(PixelsToTwips(width()), PixelsToTwips(height()))) applyLayout(*layout);
}

void frmMain::resizeEvent(QResizeEvent *e) {
  QWidget::resizeEvent(e);
  relayout();
  refitFrame();
}

void frmMain::showEvent(QShowEvent *e) {
  QWidget::showEvent(e);
  refitFrame();
}

void frmMain::moveEvent(QMoveEvent *e) {
  QWidget::moveEvent(e);
  refitFrame();
}

// ---- colours --------------------------------------------------------------------------------------

void frmMain::applyColours() {
  const QPalette &pal = palette();
  const QColor explain = ResolveColour(m_clExplain, pal);
  for (QWidget *w : {static_cast<QWidget *>(m_lbl1), static_cast<QWidget *>(m_lbl2), static_cast<QWidget *>(m_lbl3)})
    SetTextColour(w, explain);
  SetTextColour(m_lblLogo, ResolveColour(m_clLogo, pal));
  SetTextColour(m_lblDll, ResolveColour(m_clDll, pal));
  update();
}

void frmMain::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), ResolveColour(m_clBack, palette()));
}

void frmMain::changeEvent(QEvent *e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) applyColours();  // system colours follow the desktop's palette
}

int32_t frmMain::colour(PanelColour c) const {
  switch (c) {
    case PanelColour::Explain: return m_clExplain;
    case PanelColour::Logo: return m_clLogo;
    case PanelColour::Dll: return m_clDll;
    case PanelColour::Back: return m_clBack;
  }
  return 0;
}

void frmMain::setColour(PanelColour c, int32_t value) {
  switch (c) {
    case PanelColour::Explain: m_clExplain = value; break;
    case PanelColour::Logo: m_clLogo = value; break;
    case PanelColour::Dll: m_clDll = value; break;
    case PanelColour::Back: m_clBack = value; break;
  }
  applyColours();
}

void frmMain::chooseColour(PanelColour target) {
  std::optional<int32_t> chosen;
  if (m_colourChooser) {
    chosen = m_colourChooser(m_customColors);
  } else {
    QColorDialog dialog(Qt::black, this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    for (int i = 0; i < 16; ++i) {
      const ColourValue v = DecodeColour(m_customColors[static_cast<std::size_t>(i)]);
      QColorDialog::setCustomColor(i, QColor(v.r, v.g, v.b));
    }
    if (dialog.exec() == QDialog::Accepted) {
      const QColor c = dialog.selectedColor();
      chosen = EncodeRgb(c.red(), c.green(), c.blue());
      for (int i = 0; i < 16; ++i) {
        const QColor cc = QColorDialog::customColor(i);
        m_customColors[static_cast<std::size_t>(i)] = EncodeRgb(cc.red(), cc.green(), cc.blue());
      }
    }
  }
  if (chosen) setColour(target, *chosen);
}

// ---- options and hidden elements ----------------------------------------------------------------

bool frmMain::option(PanelOption o) const {
  switch (o) {
    case PanelOption::TopMost: return m_chkTop->isChecked();
    case PanelOption::Folder: return m_chkFolder->isChecked();
    case PanelOption::Desktop: return m_chkDesktop->isChecked();
    default: return m_optionActions[static_cast<std::size_t>(o)]->isChecked();
  }
}

void frmMain::setOption(PanelOption o, bool on) {
  switch (o) {
    case PanelOption::TopMost: {
      const bool changed = m_chkTop->isChecked() != on;
      m_chkTop->setChecked(on);
      if (!changed) onTopToggled();  // the toggle's reaction runs either way
      return;
    }
    case PanelOption::Folder: m_chkFolder->setChecked(on); return;
    case PanelOption::Desktop: m_chkDesktop->setChecked(on); return;
    default: break;
  }
  m_optionActions[static_cast<std::size_t>(o)]->setChecked(on);
  // As start-up restores them: the element and its mark; the colour commands stay as they are.
  switch (o) {
    case PanelOption::ClrLine: setLinesHidden(on); break;
    case PanelOption::ClrTxt: setCaptionsHidden(on); break;
    case PanelOption::ClrLogo: m_lblLogo->setVisible(!on); break;
    case PanelOption::ClrDll: m_lblDll->setVisible(!on); break;
    default: break;
  }
}

void frmMain::setLinesHidden(bool hidden) {
  for (BevelLine *s : m_shapes) s->setVisible(!hidden);
}

void frmMain::setCaptionsHidden(bool hidden) {
  m_lbl1->setText(hidden ? QString() : Q(panel_text::kCompressCaption));
  m_lbl2->setText(hidden ? QString() : Q(panel_text::kExtractCaption));
  m_lbl3->setText(hidden ? QString() : Q(panel_text::kTestCaption));
}

void frmMain::onTopToggled() {
  update();
  setTopMostBand(m_chkTop->isChecked());
}

void frmMain::setTopMostBand(bool above) { SetStaysOnTop(this, above); }

void frmMain::setLibraryTooltip(const std::string &text) { m_lblDll->setToolTip(Q(text)); }

void frmMain::setInputEnabled(bool on) { setEnabled(on); }

uintptr_t frmMain::ownerWindowId() const { return static_cast<uintptr_t>(winId()); }

void frmMain::showPanel() { show(); }

// ---- the settings menu ----------------------------------------------------------------------------

void frmMain::mouseReleaseEvent(QMouseEvent *e) {
  // Reaches here from the free area and from the labels and the wallpaper, which leave mouse events to
  // the panel; the toggles keep theirs.
  if (e->button() == Qt::RightButton) {
    e->accept();
    m_mnuSetup->popup(e->globalPosition().toPoint());
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

// ---- position and size ----------------------------------------------------------------------------

QSize frmMain::frameExtra() const {
  if (!isVisible()) return m_extraUsed;
  const QRect frame = frameGeometry();
  return {frame.width() - width(), frame.height() - height()};
}

TwipRect frmMain::outerRectTwips() const {
  const QRect frame = frameGeometry();
  const QSize extra = frameExtra();
  return {PixelsToTwips(frame.x()), PixelsToTwips(frame.y()), PixelsToTwips(width() + extra.width()),
          PixelsToTwips(height() + extra.height())};
}

void frmMain::setLeft(double twips) { move(TwipsToWholePixels(twips), pos().y()); }

void frmMain::setTop(double twips) { move(pos().x(), TwipsToWholePixels(twips)); }

void frmMain::setOuterWidth(double twips) {
  m_wantOuterWidth = twips;
  applyOuterSize();
}

void frmMain::setOuterHeight(double twips) {
  m_wantOuterHeight = twips;
  applyOuterSize();
}

void frmMain::applyOuterSize() {
  const QSize extra = frameExtra();
  m_extraUsed = extra;
  int w = width(), h = height();
  if (m_wantOuterWidth) w = std::max(0, TwipsToWholePixels(*m_wantOuterWidth) - extra.width());
  if (m_wantOuterHeight) h = std::max(0, TwipsToWholePixels(*m_wantOuterHeight) - extra.height());
  resize(w, h);
  relayout();  // a hidden window gets its resize event only when shown; start-up expects the layout now
}

// Before the window manager has framed the window its frame size is unknown; an outer size asked for
// then is met again once the frame is known, after which the window is the user's to resize.
void frmMain::refitFrame() {
  if (!isVisible() || (!m_wantOuterWidth && !m_wantOuterHeight)) return;
  const QSize extra = frameExtra();
  if (extra.isEmpty() || extra == m_extraUsed) {
    if (!extra.isEmpty()) m_wantOuterWidth.reset(), m_wantOuterHeight.reset();
    return;
  }
  applyOuterSize();
  m_wantOuterWidth.reset();
  m_wantOuterHeight.reset();
}

double frmMain::screenWidth() const {
  const QScreen *s = QGuiApplication::primaryScreen();
  return s ? PixelsToTwips(s->size().width()) : 0;
}

double frmMain::screenHeight() const {
  const QScreen *s = QGuiApplication::primaryScreen();
  return s ? PixelsToTwips(s->size().height()) : 0;
}

namespace {
TwipRect Twips(const QRect &r) {
  return {PixelsToTwips(r.x()), PixelsToTwips(r.y()), PixelsToTwips(r.width()), PixelsToTwips(r.height())};
}
}  // namespace

TwipRect frmMain::desktopArea() const {
  QRect all;
  for (const QScreen *s : QGuiApplication::screens()) all = all.united(s->geometry());
  return Twips(all);
}

TwipRect frmMain::screenArea() const {
  const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? Twips(s->availableGeometry()) : TwipRect{};
}

// ---- wallpaper ------------------------------------------------------------------------------------

void frmMain::showWallpaper(const QImage &picture) {
  m_wallpaper = picture;
  if (picture.isNull()) {
    m_imgBack->clear();
    const ControlRect r = InitialLayout()[PanelControl::imgBack];
    m_imgBack->setGeometry(0, 0, TwipsToWholePixels(r.width), TwipsToWholePixels(r.height));
  } else {
    QPixmap pm = QPixmap::fromImage(picture);
    pm.setDevicePixelRatio(1);
    m_imgBack->setPixmap(pm);
    m_imgBack->setGeometry(0, 0, pm.width(), pm.height());
  }
  m_imgBack->lower();
}

bool frmMain::loadWallpaper(const std::string &path) {
  auto picture = ReadPicture(path);
  showWallpaper(picture ? *picture : QImage());
  return picture.has_value();
}

void frmMain::dropWallpaper(const DropData &drop) {
  if (!drop.paths || drop.paths->empty()) return;
  const std::string &path = drop.paths->front();
  if (IsGifFile(path)) return;
  auto picture = ReadPicture(path);
  if (!picture) return;  // not a picture: everything stays as it was
  showWallpaper(*picture);
  WriteSetting("Main", "Back", path);
  // The client area takes the picture's size; the frame keeps its own.
  const TwipRect outer = outerRectTwips();
  const double extraW = std::round(outer.width - PixelsToTwips(width()));
  const double extraH = std::round(outer.height - PixelsToTwips(height()));
  setOuterWidth(PixelsToTwips(m_imgBack->width()) + extraW);
  setOuterHeight(PixelsToTwips(m_imgBack->height()) + extraH);
}

void frmMain::removeWallpaper() {
  showWallpaper(QImage());
  WriteSetting("Main", "Back", "");
}

// ---- drops and closing ----------------------------------------------------------------------------

void frmMain::dispatch(DropLabel *zone, const DropData &drop) {
  if (!m_dispatcher) return;
  if (zone == m_lbl1)
    m_dispatcher->compressDrop(drop);
  else if (zone == m_lbl2)
    m_dispatcher->extractDrop(drop);
  else if (zone == m_lbl3)
    m_dispatcher->testDrop(drop);
}

void frmMain::closeEvent(QCloseEvent *e) {
  // While a secondary window has the panel disabled, the window manager's close does not reach it.
  if (!isEnabled() && e->spontaneous()) {
    e->ignore();
    return;
  }
  if (m_saveOnClose) m_saveOnClose(*this);
  e->accept();
  if (m_endProgram)
    m_endProgram();
  else
    QCoreApplication::exit(0);
}

}  // namespace zt
