// frmChk: the shared result window. A resizable list of result lines in a fixed-pitch Japanese font, with
// a "閉じる" button. The runs fill it through ResultWindow; closing it hands the panel back.
#pragma once

#include <QWidget>

#include "results/result_window.h"

class QListWidget;
class QPushButton;

namespace zt {

class frmChk final : public QWidget, public ResultWindow {
  Q_OBJECT
 public:
  explicit frmChk(Panel &panel);

  void hideWindow() override;
  void setCaption(const std::string &caption) override;
  void clear() override;
  void addLine(const std::string &line) override;
  void removeLastLine() override;
  [[nodiscard]] TwipRect outerRectTwips() const override;
  void moveTo(double leftTwips, double topTwips) override;
  void showWindow() override;
  void setTopMostBand(bool above) override;
  void unload() override;

  [[nodiscard]] QListWidget *lstChk() const { return m_lstChk; }
  [[nodiscard]] QPushButton *cmdClose() const { return m_cmdClose; }

  // The initial client area, and the fixed frame the layout formulas add to the client size.
  static constexpr double kClientWidth = 4695, kClientHeight = 3225;
  static constexpr double kFrameWidth = 125, kFrameHeight = 375;

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  void layoutControls();
  void handBackPanel();

  Panel &m_panel;
  QListWidget *m_lstChk;
  QPushButton *m_cmdClose;
};

}  // namespace zt
