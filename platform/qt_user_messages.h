// The message boxes and the beep of a running program: modal QMessageBox, Japanese text and title.
#pragma once

#include "platform/services.h"

#include <QPointer>
#include <QWidget>

namespace zt {

class QtUserMessages final : public UserMessages {
 public:
  // owner: the window a box is placed over when no window of the program is active (usually the panel).
  explicit QtUserMessages(QWidget *owner = nullptr) : m_owner(owner) {}
  void setOwner(QWidget *owner) { m_owner = owner; }

  void critical(const std::string &text, const std::string &title) override;
  void information(const std::string &text, const std::string &title) override;
  void beep() override;

 private:
  [[nodiscard]] QWidget *parentForBox() const;
  QPointer<QWidget> m_owner;
};

}  // namespace zt
