// Logging out of the desktop ends the session's programs with SIGTERM. The watch turns that signal into a call
// on the event loop, where the program closes the panel as the user would, so the settings are saved.
#pragma once

#include <QObject>

#include <functional>

#include "platform/unique_fd.h"

class QSocketNotifier;

namespace zt {

class TerminationWatch final : public QObject {
  Q_OBJECT
 public:
  // One watch at a time. onTerminate runs on the event loop, once; a second SIGTERM after it ends the process
  // at once, as if nothing watched.
  explicit TerminationWatch(std::function<void()> onTerminate, QObject *parent = nullptr);
  ~TerminationWatch() override;  // SIGTERM ends the process again
  TerminationWatch(const TerminationWatch &) = delete;
  TerminationWatch &operator=(const TerminationWatch &) = delete;

 private:
  void arrived();

  std::function<void()> m_onTerminate;
  UniqueFd m_read, m_write;  // the signal handler writes a byte into m_write; the event loop reads m_read
  QSocketNotifier *m_notifier = nullptr;
};

}  // namespace zt
