// The faults every library must meet the same way, one table each with a row per library (and per format
// where a library reads several): a malformed command, an existing file, a cancel, a full disk, member
// names that leave the folder. The archives are made here (library_fixtures.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "tests/libraries/library_fixtures.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

class Faults : public ::testing::TestWithParam<LibraryFixture> {
 protected:
  void SetUp() override {
    m_library = Archiver::load(GetParam().library);
    ASSERT_TRUE(m_library) << GetParam().library.fileName;
    m_root = m_dir.path().toStdString();
  }
  // The archive of files for this row, in a folder of its own under the root.
  std::string make(const std::string &folder, PlainFiles files) {
    if (GetParam().oneFileOnly) files.resize(1);
    fs::create_directories(m_root + "/" + folder);
    return GetParam().make(m_root + "/" + folder, files);
  }
  QTemporaryDir m_dir;
  std::string m_root;
  std::unique_ptr<Archiver> m_library;
};

// Texts that are no extraction command of the library, or name no archive: refused with a result that
// cannot read as busy, nothing written, the busy flag released.
TEST_P(Faults, AMalformedCommandIsRefusedWithoutWriting) {
  const LibraryUse &use = GetParam().library;
  const std::string text = m_root + "/a.bin", out = m_root + "/out", word(use.extract);
  WriteFile(text, "not an archive of any kind, just text\n");
  const std::string trimmed = word.substr(0, word.size() - 1);
  const std::string cases[] = {
      "",
      trimmed,                                                       // the command alone
      word + Q(text),                                                // no folder
      word + "\"" + text,                                            // an unbalanced quote
      use.command(text, out) + " \"",                                // a stray quote at the end
      use.command(m_root + "/missing.bin", out),                     // no such archive
      use.command(m_root, out),                                      // a folder, not an archive
      use.command(text, out) + " " + Q(m_root + "/third"),           // a third path
      "-q " + Q(text) + " " + Q(out + "/"),                          // not an extraction
      trimmed + " -zz " + Q(text) + " " + Q(out + "/"),              // a switch of no meaning here
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int r = m_library->run(cases[i]);
    EXPECT_NE(r, 0) << "case " << i << ": " << cases[i];
    EXPECT_NE(static_cast<int16_t>(r), -1) << "case " << i << ": a failure must not read as busy";
    EXPECT_TRUE(TreeOf(out).empty()) << "case " << i;
    EXPECT_EQ(m_library->running(), 0) << "case " << i;
  }
  std::vector<char> output(65535, '\0');
  EXPECT_NE(m_library->functions().command(0, nullptr, output.data(), 65535), 0) << "no command text";
  EXPECT_EQ(m_library->running(), 0);
}

// An existing file is replaced only with a yes; nobody to ask (no window) keeps it and says so, a deliberate
// no keeps it and is no failure, cancel stops the call.
TEST_P(Faults, AnExistingFileIsReplacedOnlyWithAnAnswer) {
  const std::string archive = make("made", {{"a.txt", "new a"}, {"b.txt", "new b"}});
  const bool both = !GetParam().oneFileOnly;
  struct Case {
    const char *answers;  // nullptr: nobody to ask
    bool ok;
    const char *a, *b;  // what the two files hold afterwards
  };
  const Case cases[] = {{nullptr, false, "old a", "old b"}, {"yes,no", true, "new a", "old b"},
                        {"all", true, "new a", "new b"},    {"no", true, "old a", "old b"},
                        {"cancel", false, "old a", "old b"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string out = m_root + "/out" + std::to_string(i);
    WriteFile(out + "/a.txt", "old a");
    if (both) WriteFile(out + "/b.txt", "old b");
    std::optional<ScopedAnswers> answers;
    if (cases[i].answers) answers.emplace(m_library->functions(), cases[i].answers);
    const int r = m_library->run(GetParam().library.command(archive, out));
    EXPECT_EQ(r == 0, cases[i].ok) << "case " << i << ": " << m_library->output();
    EXPECT_EQ(ReadFile(out + "/a.txt"), cases[i].a) << "case " << i;
    if (both) {
      EXPECT_EQ(ReadFile(out + "/b.txt"), cases[i].b) << "case " << i;
    }
    EXPECT_EQ(TemporaryLeftovers(out), 0) << "case " << i;
  }
}

// Cancel in the progress window: the result says so and nothing is left, not even a temporary file.
TEST_P(Faults, ACancelLeavesNothing) {
  const std::string archive = make("made", {{"a.txt", Words(3 << 20, 3)}, {"b.txt", "b"}});
  const std::string out = m_root + "/out";
  ScopedAnswers cancel(m_library->functions(), "cancel-progress");
  EXPECT_EQ(static_cast<int16_t>(m_library->run(GetParam().library.command(archive, out))), static_cast<int16_t>(0x8008));
  EXPECT_TRUE(Tree(out).empty()) << "nothing of a cancelled call stays";
}

// A disk that fills up: the file size limit makes writes fail with EFBIG as a full disk fails with ENOSPC.
// The call fails and leaves no part of the member it could not finish.
TEST_P(Faults, AWriteFailureStopsAndRemovesThePartialMember) {
  const std::string archive = make("made", {{"big.bin", std::string(8 << 20, 'z')}, {"small.txt", "ok"}});
  const std::string out = m_root + "/out";
  const std::string command = GetParam().library.command(archive, out);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {2 << 20, 2 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(m_library->run(command) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "a write failure is a failure";
  EXPECT_FALSE(fs::exists(out + "/big.bin")) << "no partial member under its final name";
  EXPECT_EQ(TemporaryLeftovers(out), 0) << "the partial member is removed";
}

// Names that climb out, absolute names and drive letters are refused (the call says so); the sound members
// still come out, and nothing appears anywhere outside the folder.
class LeavingNames : public Faults {};

TEST_P(LeavingNames, AreRefused) {
  const std::string absolute = m_root + "/abs.txt";
  const std::string archive = make("made", {{"good.txt", "fine"},
                                            {"../escaped.txt", "x"},
                                            {"sub/../../escaped2.txt", "x"},
                                            {"a/../../../up.txt", "x"},
                                            {absolute, "x"},
                                            {"C:/drive.txt", "x"},
                                            {"later.txt", "later"}});
  const std::string out = m_root + "/deep/a/out";
  EXPECT_NE(m_library->run(GetParam().library.command(archive, out)), 0) << "refusals make the result non-zero";
  EXPECT_EQ(ReadFile(out + "/good.txt"), "fine") << m_library->output();
  EXPECT_EQ(ReadFile(out + "/later.txt"), "later") << m_library->output();
  for (const char *name : {"escaped.txt", "escaped2.txt", "up.txt", "drive.txt"})
    for (const std::string &where : {m_root, m_root + "/deep", m_root + "/deep/a", m_root + "/deep/a/out"})
      EXPECT_FALSE(fs::exists(where + "/" + name)) << where << "/" << name;
  EXPECT_FALSE(fs::exists(absolute));
  EXPECT_EQ(TreeDifference(TreeOf(out), {{"good.txt", "fine"}, {"later.txt", "later"}}), "") << "nothing else comes out";
}

// GetRunning says -1 while a call is under way, and a second call meanwhile is refused at once; the first
// call is held in its progress window until the second has been tried.
TEST_P(Faults, BusyWhileACallRunsAndASecondCallIsRefused) {
  const std::string archive = make("made", {{"a.txt", "a"}});
  std::mutex mu;
  std::condition_variable changed;
  bool inside = false, tried = false;
  Answers answers;
  answers.progress = [&] {
    std::unique_lock lock(mu);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return tried; });
    return true;
  };
  ScopedAnswers held(m_library->functions(), std::move(answers));
  int first = -99;
  std::thread worker([&] { first = m_library->run(GetParam().library.command(archive, m_root + "/one")); });
  int running = 0, second = 0;
  {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return inside; });
    running = m_library->running();
    std::vector<char> output(65535, '\0');
    second = m_library->functions().command(0, GetParam().library.command(archive, m_root + "/two").c_str(),
                                             output.data(), 65535);
    tried = true;
    changed.notify_all();
  }
  worker.join();
  EXPECT_EQ(running, -1) << "GetRunning while a call runs";
  EXPECT_NE(second, 0) << "a second call during the first is refused";
  EXPECT_FALSE(fs::exists(m_root + "/two")) << "and writes nothing";
  EXPECT_EQ(first, 0) << "the first call goes on: " << m_library->output();
  EXPECT_EQ(m_library->running(), 0);
}

class Checked : public Faults {};

// A full check reads every member like an extraction: it shows the same progress window, and a cancel
// there stops it with a check that says no.
TEST_P(Checked, AFullCheckShowsProgressAndCanBeCancelled) {
  const std::string archive = make("made", {{"big.txt", Words(3 << 20, 5)}, {"small.txt", "s"}});
  int calls = 0;
  for (bool cancel : {false, true}) {
    Answers answers;
    answers.progress = [&calls, cancel] {
      ++calls;
      return !cancel;
    };
    ScopedAnswers counted(m_library->functions(), std::move(answers));
    calls = 0;
    const int sound = m_library->check(archive, 2);
    EXPECT_GT(calls, 0) << (cancel ? "cancelled" : "whole") << ": the progress window moves";
    EXPECT_EQ(sound != 0, !cancel) << (cancel ? "a cancelled check says no" : "a sound archive passes");
  }
  EXPECT_NE(m_library->check(archive, 0), 0) << "and the quick look still knows its kind";
}

std::string RowName(const ::testing::TestParamInfo<LibraryFixture> &info) { return info.param.name; }

// Every library; for names, those whose archives can carry any name (Jack32's pieces hold a plain file name).
std::vector<LibraryFixture> AnyNames() {
  std::vector<LibraryFixture> rows;
  for (const LibraryFixture &f : LibraryFixtures())
    if (f.anyName) rows.push_back(f);
  return rows;
}

// Those with a check function (all but Jack32).
std::vector<LibraryFixture> WithACheck() {
  std::vector<LibraryFixture> rows;
  for (const LibraryFixture &f : LibraryFixtures())
    if (std::string_view(f.library.prefix) != "Jack") rows.push_back(f);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Libraries, Faults, ::testing::ValuesIn(LibraryFixtures()), RowName);
INSTANTIATE_TEST_SUITE_P(Libraries, LeavingNames, ::testing::ValuesIn(AnyNames()), RowName);
INSTANTIATE_TEST_SUITE_P(Libraries, Checked, ::testing::ValuesIn(WithACheck()), RowName);

}  // namespace
