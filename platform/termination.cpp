#include "platform/termination.h"

#include <fcntl.h>
#include <cerrno>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace zt {
namespace {

volatile sig_atomic_t g_writeFd = -1;

// Only what is safe in a signal handler: one write of one byte.
void OnSigterm(int) {
  const int saved = errno;
  if (g_writeFd >= 0) (void)!::write(g_writeFd, "T", 1);
  errno = saved;
}

void SetSigterm(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

TerminationWatch::TerminationWatch(std::function<void()> onTerminate, QObject *parent)
    : QObject(parent), m_onTerminate(std::move(onTerminate)) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;  // unwatched
  m_read.reset(fds[0]);
  m_write.reset(fds[1]);
  g_writeFd = m_write.get();
  m_notifier = new QSocketNotifier(m_read.get(), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &TerminationWatch::arrived);
  SetSigterm(OnSigterm);
}

TerminationWatch::~TerminationWatch() {
  SetSigterm(SIG_DFL);
  g_writeFd = -1;
  delete m_notifier;
}

void TerminationWatch::arrived() {
  char bytes[16];
  while (::read(m_read.get(), bytes, sizeof bytes) > 0) {
  }
  m_notifier->setEnabled(false);
  SetSigterm(SIG_DFL);  // should closing hang, the next SIGTERM still ends the program
  if (m_onTerminate) m_onTerminate();
}

}  // namespace zt
