#include "platform/qt_user_messages.h"

#include <QApplication>
#include <QMessageBox>

namespace zt {

// A parent keeps the box above an always-on-top panel and centred over it.
QWidget *QtUserMessages::parentForBox() const {
  if (QWidget *active = QApplication::activeModalWidget()) return active;
  if (QWidget *active = QApplication::activeWindow()) return active;
  return m_owner && m_owner->isVisible() ? m_owner.data() : nullptr;
}

void QtUserMessages::critical(const std::string &text, const std::string &title) {
  QMessageBox::critical(parentForBox(), QString::fromStdString(title), QString::fromStdString(text));
}

void QtUserMessages::information(const std::string &text, const std::string &title) {
  QMessageBox::information(parentForBox(), QString::fromStdString(title), QString::fromStdString(text));
}

void QtUserMessages::beep() { QApplication::beep(); }

}  // namespace zt
