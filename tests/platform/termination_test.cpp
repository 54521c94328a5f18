#include "platform/termination.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace {

// Turns the event loop until the condition holds or two seconds have gone.
template <typename F>
bool Within2s(F done) {
  QDeadlineTimer deadline(2000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(TerminationWatch, SigtermBecomesOneCallOnTheEventLoop) {
  int calls = 0;
  {
    zt::TerminationWatch watch([&] { ++calls; });
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(calls, 0) << "nothing runs inside the signal handler";
    EXPECT_TRUE(Within2s([&] { return calls == 1; })) << "the loop delivers the signal";
  }
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "without a watch, SIGTERM ends the process again";
}

TEST(TerminationWatch, ASecondSigtermEndsTheProcessAtOnce) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int calls = 0;
    zt::TerminationWatch watch([&] { ++calls; });
    ::raise(SIGTERM);
    Within2s([&] { return calls == 1; });
    ::raise(SIGTERM);  // closing hangs, say: the session ends the program all the same
    ::_exit(calls == 1 ? 3 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
