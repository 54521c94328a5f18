#include "platform/qt_user_messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>

namespace zt {
namespace {

// Whether a window of the program is in the always-on-top band (the panel, or a run's result window).
bool AnyWindowOnTop() {
  for (const QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowHandle() && w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint))
      return true;
  return false;
}

void ShowBox(QMessageBox::Icon icon, const std::string &text, const std::string &title, QWidget *parent) {
  QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok, parent);
  // The run waits for this answer: it must not open beneath a topmost window of the run, whichever that is.
  if (AnyWindowOnTop()) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

}  // namespace

// A parent keeps the box centred over the window the user is looking at.
QWidget *QtUserMessages::parentForBox() const {
  if (QWidget *active = QApplication::activeModalWidget()) return active;
  if (QWidget *active = QApplication::activeWindow()) return active;
  return m_owner && m_owner->isVisible() ? m_owner.data() : nullptr;
}

void QtUserMessages::critical(const std::string &text, const std::string &title) {
  ShowBox(QMessageBox::Critical, text, title, parentForBox());
}

void QtUserMessages::information(const std::string &text, const std::string &title) {
  ShowBox(QMessageBox::Information, text, title, parentForBox());
}

void QtUserMessages::beep() { QApplication::beep(); }

}  // namespace zt
