// The small control kinds the panel is made of: drop labels, bevel lines, option toggles.
#pragma once

#include "platform/japanese_fonts.h"
#include "platform/run_interfaces.h"

#include <QLabel>
#include <QPushButton>
#include <functional>

namespace zt {

// A label that takes file drops (the zones, the logo). The drop's data is read while the event lasts;
// the handler runs on the next turn of the event loop, so the drag source is released first.
class DropLabel : public QLabel {
  Q_OBJECT
 public:
  explicit DropLabel(QWidget *parent);
  std::function<void(const DropData &)> onDrop;
  std::function<void()> onDoubleClick;

 protected:
  void dragEnterEvent(QDragEnterEvent *e) override;
  void dragMoveEvent(QDragMoveEvent *e) override;
  void dragLeaveEvent(QDragLeaveEvent *e) override;
  void dropEvent(QDropEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;

 private:
  DropData m_enterData;  // the same drag's list as read when it entered
};

// One line of a zone's bevel: a 1-pixel rectangle outline that takes no mouse input.
class BevelLine : public QWidget {
  Q_OBJECT
 public:
  BevelLine(QWidget *parent, QColor colour);

 protected:
  void paintEvent(QPaintEvent *e) override;

 private:
  QColor m_colour;
};

// A check box drawn as a push button that stays pressed while on, caption right-aligned in blue.
// It swallows the other mouse buttons so that a right click on it never reaches the panel's menu.
class OptionToggle : public QPushButton {
  Q_OBJECT
 public:
  OptionToggle(QWidget *parent, const QString &caption);
  std::function<void()> onFocusIn;

 protected:
  void paintEvent(QPaintEvent *e) override;
  bool event(QEvent *e) override;
  void focusInEvent(QFocusEvent *e) override;
};

}  // namespace zt
