// The C functions of every library on paths and texts no archive author controls but a caller can send: a
// FIFO (which blocks whoever opens it for reading), a folder, a command text far beyond any path length, and
// output buffers too small for any message. Each call must answer, non-zero for a command, zero for a check,
// and never hang or crash; each runs in a child process with a deadline so that a hang fails the row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <string>

#include "library_test_support.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

enum class Ending { Answered, Hung, Crashed };

// Runs call in a child; the child exits with call's answer truth (1 = non-zero), or is stopped after 5 s.
Ending RunGuarded(const std::function<int()> &call, bool *nonZero) {
  pid_t child = fork();
  if (child == 0) {
    alarm(5);
    _exit(call() != 0 ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? Ending::Hung : Ending::Crashed;
  *nonZero = WEXITSTATUS(status) == 1;
  return Ending::Answered;
}

const char *Describe(Ending e) { return e == Ending::Hung ? "hung" : e == Ending::Crashed ? "crashed" : "answered"; }

class HostileInput : public ::testing::TestWithParam<LibraryUse> {
 protected:
  void SetUp() override {
    m_library = Archiver::load(GetParam());
    ASSERT_TRUE(m_library) << GetParam().fileName;
    m_root = m_dir.path().toStdString();
  }
  // A call of the command function must answer non-zero, a check zero; neither may hang or crash.
  void expectRefused(const std::string &what, const std::function<int()> &call, bool wantNonZero) {
    bool nonZero = false;
    const Ending e = RunGuarded(call, &nonZero);
    ASSERT_EQ(e, Ending::Answered) << what << ": " << Describe(e);
    EXPECT_EQ(nonZero, wantNonZero) << what;
  }
  QTemporaryDir m_dir;
  std::string m_root;
  std::unique_ptr<Archiver> m_library;
};

TEST_P(HostileInput, AFifoOrAFolderIsRefusedWithoutWaiting) {
  const std::string fifo = m_root + "/pipe.lzh";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &path : {fifo, m_root}) {
    const std::string out = m_root + "/out";
    expectRefused(path + " extracted", [&] { return m_library->run(GetParam().command(path, out)); }, true);
    if (!m_library->hasCheck()) continue;
    for (int mode : {0, 2})
      expectRefused(path + " checked in mode " + std::to_string(mode), [&] { return m_library->check(path, mode); },
                    false);
  }
}

// Far beyond PATH_MAX, so no drop sends it, but a caller may: refused like any path that does not exist.
TEST_P(HostileInput, AHugeCommandTextIsRefused) {
  const std::string longPath = m_root + "/" + std::string(200000, 'a') + ".rar";
  expectRefused("a 200 kB command", [&] { return m_library->run(GetParam().command(longPath, m_root + "/o")); }, true);
  if (m_library->hasCheck())
    expectRefused("a 200 kB path checked", [&] { return m_library->check(longPath, 2); }, false);
}

// The output buffer is the caller's: nothing is written beyond the size it gives, and null with size 0 is
// accepted.
TEST_P(HostileInput, TheOutputBufferIsNeverOverrun) {
  const std::string command = GetParam().command(m_root + "/missing.bin", m_root + "/o");
  const auto &f = m_library->functions();
  EXPECT_NE(f.command(0, command.c_str(), nullptr, 0), 0);
  for (uint32_t size : {0u, 1u, 7u}) {
    std::string buffer(64, '#');
    EXPECT_NE(f.command(0, command.c_str(), buffer.data(), size), 0) << "size " << size;
    EXPECT_EQ(buffer.substr(size), std::string(64 - size, '#')) << "size " << size << ": written past the end";
    if (size > 0) {
      EXPECT_LT(buffer.find('\0'), size) << "size " << size << ": the text ends inside the buffer";
    }
  }
  EXPECT_EQ(m_library->running(), 0) << "the busy flag is released after every call";
}

INSTANTIATE_TEST_SUITE_P(Libraries, HostileInput, ::testing::ValuesIn(kEveryLibrary),
                         [](const ::testing::TestParamInfo<LibraryUse> &info) { return std::string(info.param.prefix); });

}  // namespace
