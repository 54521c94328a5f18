// Members written side by side against the same members written one after another through OutputFolder:
// the same files, the same notes and result, the same questions in the same order, on any number of threads;
// a cancel or a write error stops every worker and leaves no temporary file; nothing is ever written through
// a link another member made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "libraries/kit/member_pool.h"
#include "libraries/kit/safe_output.h"
#include "tests/libraries/library_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace zt::kit;

struct MemberCase {
  std::string name;
  MemberKind kind = MemberKind::File;
  std::string data;
  std::string target;  // links
  bool damaged = false;
};

// Scripted answers, every question and progress call recorded; cancels at the cancelAt-th progress call.
class Script final : public Interaction {
 public:
  explicit Script(std::vector<OverwriteAnswer> answers = {}, int cancelAt = -1)
      : m_answers(std::move(answers)), m_cancelAt(cancelAt) {}
  OverwriteAnswer askOverwrite(const std::string &path) override {
    asked.push_back(path);
    if (m_answers.empty()) return OverwriteAnswer::No;
    return m_answers[std::min(asked.size() - 1, m_answers.size() - 1)];
  }
  bool progress(std::string_view, uint64_t, uint64_t) override { return ++m_calls != m_cancelAt; }
  bool interactive() const override { return true; }
  std::vector<std::string> asked;

 private:
  std::vector<OverwriteAnswer> m_answers;
  int m_cancelAt;
  int m_calls = 0;
};

MemberInfo InfoOf(const MemberCase &s, size_t index) {
  MemberInfo info;
  info.name = s.name;
  info.kind = s.kind;
  info.linkTarget = s.target;
  info.mode = index % 3 == 0 ? 0755 : 0644;
  info.mtime = timespec{1700000000 + static_cast<time_t>(index), 0};
  return info;
}

MemberDecode DecodeOf(const MemberCase &s) {
  return [data = s.data, damaged = s.damaged](const std::function<bool(const void *, size_t)> &sink,
                                              std::string &why) {
    const size_t end = damaged ? data.size() / 2 : data.size();
    for (size_t at = 0; at < end; at += 7000)
      if (!sink(data.data() + at, std::min<size_t>(7000, end - at))) return DecodeEnd::OutputFailed;
    if (damaged) {
      why = "CRC error";
      return DecodeEnd::Other;
    }
    return DecodeEnd::Whole;
  };
}

struct Extracted {
  std::map<std::string, std::string> tree;
  int result = 0;
  std::string text;
  std::vector<std::string> asked;
  int leftovers = 0;
};

class MemberPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("zt-pool-" + std::to_string(getpid()));
    fs::remove_all(m_root);
  }
  void TearDown() override { fs::remove_all(m_root); }

  // The members written into folder `which` (one after another when threads is 0), over what `before` put there.
  Extracted extract(const std::string &which, const std::vector<MemberCase> &members, unsigned threads,
              const std::vector<MemberCase> &before = {}, Script script = Script(), bool defer = false) {
    const std::string folder = (m_root / which).string();
    fs::create_directories(folder);
    for (const MemberCase &b : before) zt::test::WriteFile(folder + "/" + b.name, b.data);
    Outcome outcome;
    {
      OutputFolder out(folder, script, outcome);
      EXPECT_TRUE(out.open());
      auto damaged = [&outcome](const std::string &name) {
        return [&outcome, name](const std::string &why) { outcome.note(Status::Failed, kErrorDamaged, name + ": " + why); };
      };
      if (threads == 0) {
        for (size_t i = 0; i < members.size() && !outcome.stopped(); ++i) {
          const MemberCase &s = members[i];
          if (!script.progress(s.name, i, members.size())) {
            outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
            break;
          }
          if (s.kind != MemberKind::File) {
            out.makeEntry(InfoOf(s, i));
            continue;
          }
          auto file = out.beginFile(InfoOf(s, i));
          if (!file) continue;
          std::string why;
          const DecodeEnd end = DecodeOf(s)([&](const void *p, size_t n) { return file->write(p, n); }, why);
          if (end == DecodeEnd::Whole) {
            if (defer ? !out.defer(std::move(file)) : !file->commit())
              outcome.note(Status::Fatal, kErrorWrite, s.name + ": cannot write: " + std::strerror(file->lastErrno()));
          } else if (end == DecodeEnd::OutputFailed) {
            outcome.note(Status::Fatal, kErrorWrite, s.name + ": cannot write: " + std::strerror(file->lastErrno()));
          } else {
            file->abandon();
            damaged(s.name)(why);
          }
        }
        if (defer) (void)out.commitDeferred();
      } else {
        MemberPool pool(out, script, outcome, members.size(), threads, defer);
        for (size_t i = 0; i < members.size() && !pool.stopped(); ++i) {
          const MemberCase &s = members[i];
          if (!pool.progress(s.name, i)) break;
          if (s.kind != MemberKind::File) {
            pool.entry(InfoOf(s, i));
            continue;
          }
          pool.file({InfoOf(s, i), DecodeOf(s), damaged(s.name), i + 1});
        }
        (void)pool.finish();
        if (defer && !outcome.stopped()) (void)out.commitDeferred();
      }
      out.finish();
    }
    Extracted run;
    run.tree = zt::test::TreeOf(folder);
    run.result = outcome.result();
    run.text = outcome.text();
    for (std::string a : script.asked) run.asked.push_back(a.substr(folder.size()));
    run.leftovers = zt::test::TemporaryLeftovers(folder);
    return run;
  }

  // Both ways agree, on 2 and 7 threads; what one after another gave.
  Extracted expectSame(const std::vector<MemberCase> &members, const std::vector<MemberCase> &before = {},
                       const std::vector<OverwriteAnswer> &answers = {}, int cancelAt = -1) {
    const Extracted one = extract("one", members, 0, before, Script(answers, cancelAt));
    for (unsigned threads : {2u, 7u}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      const Extracted pool = extract("pool" + std::to_string(threads), members, threads, before, Script(answers, cancelAt));
      EXPECT_EQ(zt::test::TreeDifference(pool.tree, one.tree), "");
      EXPECT_EQ(pool.result, one.result);
      EXPECT_EQ(pool.text, one.text);
      EXPECT_EQ(pool.asked, one.asked);
      EXPECT_EQ(pool.leftovers, 0);
    }
    return one;
  }

  fs::path m_root;
};

std::vector<MemberCase> Fillers(const std::string &folder, int count, size_t size) {
  std::vector<MemberCase> out;
  for (int i = 0; i < count; ++i)
    out.push_back({folder + "/f" + std::to_string(i), MemberKind::File, std::string(size + i * 37, 'a' + i % 26)});
  return out;
}

// Fillers before and after every case, so that workers are busy around the members that matter.
std::vector<MemberCase> Around(std::vector<MemberCase> middle) {
  std::vector<MemberCase> all = Fillers("pre", 40, 20000);
  all.insert(all.end(), middle.begin(), middle.end());
  for (const MemberCase &s : Fillers("post", 40, 3000)) all.push_back(s);
  return all;
}

TEST_F(MemberPoolTest, ManyFilesInManyFolders) {
  std::vector<MemberCase> members;
  for (int i = 0; i < 2500; ++i) {
    const std::string folder = "d" + std::to_string(i % 37) + "/sub" + std::to_string(i % 5);
    if (i < 37 * 5) members.push_back({folder + "/", MemberKind::Directory});
    members.push_back({folder + "/表" + std::to_string(i) + ".txt", MemberKind::File, std::string(i * 13 % 70000, 'x')});
  }
  expectSame(members);
}

TEST_F(MemberPoolTest, MembersThatDependOnEachOther) {
  struct Case {
    const char *what;
    std::vector<MemberCase> members;
    std::vector<MemberCase> before;
    std::vector<OverwriteAnswer> answers;
  };
  const Case cases[] = {
      {"a repeated name is asked about", {{"dup", MemberKind::File, "one"}, {"dup", MemberKind::File, "two"}}, {},
       {OverwriteAnswer::Yes}},
      {"a file where a later member needs a folder", {{"a", MemberKind::File, "file"}, {"a/b", MemberKind::File, "x"}}},
      {"a folder where a later member is a file", {{"a/b", MemberKind::File, "x"}, {"a", MemberKind::File, "file"}}},
      {"a folder entry, its files, the entry again",
       {{"d/", MemberKind::Directory}, {"d/x", MemberKind::File, "x"}, {"d", MemberKind::Directory}}},
      {"a link inside, a member through it, a link outside",
       {{"sub/", MemberKind::Directory},
        {"s", MemberKind::Symlink, "", "sub"},
        {"s/x", MemberKind::File, "through the link"},
        {"up", MemberKind::Symlink, "", "../x"}}},
      {"a hard link to an earlier file", {{"t", MemberKind::File, "target"}, {"h", MemberKind::Hardlink, "", "t"}}},
      {"names that leave the folder", {{"../evil", MemberKind::File, "x"}, {"/abs", MemberKind::File, "y"}}},
      {"existing files: no, yes, then yes to all",
       {{"e1", MemberKind::File, "new1"}, {"e2", MemberKind::File, "new2"}, {"e3", MemberKind::File, "new3"},
        {"e4", MemberKind::File, "new4"}, {"e5", MemberKind::File, "new5"}},
       {{"e1", MemberKind::File, "old"}, {"e2", MemberKind::File, "old"}, {"e3", MemberKind::File, "old"},
        {"e5", MemberKind::File, "old"}},
       {OverwriteAnswer::No, OverwriteAnswer::Yes, OverwriteAnswer::YesToAll}},
      {"cancel at a question", {{"e1", MemberKind::File, "new"}, {"later", MemberKind::File, "never"}},
       {{"e1", MemberKind::File, "old"}}, {OverwriteAnswer::Cancel}},
      {"a damaged member among sound ones",
       {{"good1", MemberKind::File, "g"}, {"bad", MemberKind::File, std::string(50000, 'b'), "", true},
        {"good2", MemberKind::File, "g"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expectSame(Around(c.members), c.before, c.answers);
  }
}

// A cancel from the progress window stops every worker: what is there is what came before it, in member
// order, and no temporary file is left.
TEST_F(MemberPoolTest, CancelStopsEveryWorker) {
  const std::vector<MemberCase> members = Fillers("c", 600, 40000);
  for (int cancelAt : {1, 37, 400}) {
    SCOPED_TRACE("cancel at progress call " + std::to_string(cancelAt));
    const Extracted run = extract("cancel" + std::to_string(cancelAt), members, 6, {}, Script({}, cancelAt));
    EXPECT_EQ(run.result, kErrorCancelled);
    EXPECT_EQ(run.leftovers, 0);
    size_t written = 0, files = 0;
    while (written < members.size() && run.tree.count(members[written].name)) ++written;
    for (const auto &[name, bytes] : run.tree) files += name.ends_with('/') ? 0 : 1;
    EXPECT_EQ(files, written) << "a gap in member order";
    EXPECT_LT(written, members.size());
  }
}

// Disk full (the file size limit stands in for it): the call stops at that member as one after another would.
TEST_F(MemberPoolTest, WriteErrorStopsTheCall) {
  std::vector<MemberCase> members = Fillers("w", 80, 10000);
  members[30].data = std::string(3 << 20, 'z');
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Extracted one = expectSame(members);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(one.result, kErrorWrite);
  EXPECT_FALSE(one.tree.count(members[31].name));
}

// Held under temporary names until the stream proved sound: nothing under a final name before, everything
// after a commit, nothing at all after an abandon.
TEST_F(MemberPoolTest, DeferredCommits) {
  const std::vector<MemberCase> members = Fillers("x", 200, 5000);
  const Extracted committed = extract("committed", members, 5, {}, Script(), true);
  EXPECT_EQ(committed.tree.size(), members.size() + 1);
  EXPECT_EQ(committed.leftovers, 0);

  const std::string folder = (m_root / "abandoned").string();
  fs::create_directories(folder);
  Outcome outcome;
  Script script;
  {
    OutputFolder out(folder, script, outcome);
    ASSERT_TRUE(out.open());
    MemberPool pool(out, script, outcome, members.size(), 5, true);
    for (size_t i = 0; i < members.size(); ++i) pool.file({InfoOf(members[i], i), DecodeOf(members[i]), {}, i});
    pool.drain();
    EXPECT_GT(zt::test::TemporaryLeftovers(folder), 0);
    for (const MemberCase &s : members) EXPECT_FALSE(fs::exists(folder + "/" + s.name));
    (void)pool.finish();
    out.abandonDeferred();
    out.finish();
  }
  EXPECT_EQ(zt::test::TemporaryLeftovers(folder), 0);
  EXPECT_EQ(zt::test::TreeOf(folder).size(), 1u);  // the folder "x/" alone
}

}  // namespace
