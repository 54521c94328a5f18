// The panel: the program's one permanent window, with its three drop zones, the logo, the option
// toggles, the "Supported" label, the wallpaper and the settings menu.
#pragma once

#include "panel/layout.h"
#include "platform/run_interfaces.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;

namespace zt {

class BevelLine;
class DropLabel;
class OptionToggle;

class frmMain : public QWidget, public Panel {
  Q_OBJECT
 public:
  explicit frmMain(QWidget *parent = nullptr);
  ~frmMain() override;

  // Panel
  [[nodiscard]] bool option(PanelOption o) const override;
  void setOption(PanelOption o, bool on) override;
  [[nodiscard]] int32_t colour(PanelColour c) const override;
  void setColour(PanelColour c, int32_t value) override;
  [[nodiscard]] TwipRect outerRectTwips() const override;
  void setLeft(double twips) override;
  void setTop(double twips) override;
  void setOuterWidth(double twips) override;
  void setOuterHeight(double twips) override;
  [[nodiscard]] double screenWidth() const override;
  [[nodiscard]] double screenHeight() const override;
  [[nodiscard]] TwipRect desktopArea() const override;
  [[nodiscard]] TwipRect screenArea() const override;
  bool loadWallpaper(const std::string &path) override;
  void setLibraryTooltip(const std::string &text) override;
  void setTopMostBand(bool above) override;
  void setInputEnabled(bool on) override;
  [[nodiscard]] uintptr_t ownerWindowId() const override;
  void showPanel() override;

  // Where the zones' drops go; nullptr (the default) drops them.
  void setDropDispatcher(DropDispatcher *dispatcher) { m_dispatcher = dispatcher; }
  // The menu commands that open other windows ("Jack32.dllの設定", "バージョン情報"); unset = nothing.
  void setSplitSettingsCommand(std::function<void()> command) { m_splitSettingsCommand = std::move(command); }
  void setVersionCommand(std::function<void()> command) { m_versionCommand = std::move(command); }

  // Runs the colour chooser: given the 16 custom colours, returns the chosen colour and updates them,
  // or nullopt (custom colours untouched) when cancelled. Default: QColorDialog. Tests replace it.
  using ColourChooser = std::function<std::optional<int32_t>(std::array<int32_t, 16> &custom)>;
  void setColourChooser(ColourChooser chooser) { m_colourChooser = std::move(chooser); }
  [[nodiscard]] const std::array<int32_t, 16> &customColors() const { return m_customColors; }

  // What closing the panel saves before the program ends (the program passes the settings save); unset = nothing.
  void setSaveOnClose(std::function<void(const Panel &)> save) { m_saveOnClose = std::move(save); }
  // How closing the panel ends the program once the settings are saved. Default: leave the event loop.
  void setEndProgram(std::function<void()> end) { m_endProgram = std::move(end); }

  [[nodiscard]] QMenu *setupMenu() const { return m_mnuSetup; }
  [[nodiscard]] bool hasWallpaper() const { return !m_wallpaper.isNull(); }
  // The twips the controls were last laid out for (in twips, before rounding to pixels).
  [[nodiscard]] const PanelLayout &currentLayout() const { return m_layout; }

 protected:
  void resizeEvent(QResizeEvent *e) override;
  void moveEvent(QMoveEvent *e) override;
  void showEvent(QShowEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void paintEvent(QPaintEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  void changeEvent(QEvent *e) override;

 private:
  void buildControls();
  void buildMenu();
  void applyLayout(const PanelLayout &layout);
  void relayout();
  void applyColours();
  void applyOuterSize();
  void refitFrame();
  void onTopToggled();
  void chooseColour(PanelColour target);
  void setLinesHidden(bool hidden);
  void setCaptionsHidden(bool hidden);
  void dispatch(DropLabel *zone, const DropData &drop);
  void dropWallpaper(const DropData &drop);
  void removeWallpaper();
  void showWallpaper(const QImage &picture);
  [[nodiscard]] QWidget *control(PanelControl c) const;
  [[nodiscard]] QSize frameExtra() const;

  DropLabel *m_lbl1 = nullptr, *m_lbl2 = nullptr, *m_lbl3 = nullptr, *m_lblLogo = nullptr;
  QLabel *m_lblDll = nullptr, *m_imgBack = nullptr;
  std::array<BevelLine *, 6> m_shapes{};  // shp1a, shp1b, shp2a, shp2b, shp3a, shp3b
  OptionToggle *m_chkTop = nullptr, *m_chkFolder = nullptr, *m_chkDesktop = nullptr;
  QMenu *m_mnuSetup = nullptr;
  std::array<QAction *, kPanelOptionCount> m_optionActions{};  // the menu's check items; null for the toggles
  PanelLayout m_layout;

  int32_t m_clExplain, m_clLogo, m_clDll, m_clBack;
  std::array<int32_t, 16> m_customColors{};
  QImage m_wallpaper;

  // The outer size asked for, kept until the window manager has told us how big its frame is.
  std::optional<double> m_wantOuterWidth, m_wantOuterHeight;
  QSize m_extraUsed;

  DropDispatcher *m_dispatcher = nullptr;
  std::function<void()> m_splitSettingsCommand, m_versionCommand, m_endProgram;
  std::function<void(const Panel &)> m_saveOnClose;
  ColourChooser m_colourChooser;
};

}  // namespace zt
