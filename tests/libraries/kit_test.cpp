// The kit's pieces on their own: command texts, safe relative paths, member names, the busy flag, the
// output folder's overwrite and link rules.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <filesystem>

#include "libraries/kit/kit.h"
#include "library_test_support.h"

namespace fs = std::filesystem;
using namespace zt::kit;
using zt::test::ReadFile;
using zt::test::WriteFile;

// While set, hard links fail as on a file system that has none (FAT, exFAT): the kit linked into this test
// program calls this linkat instead of the C library's.
std::atomic<bool> g_noHardLinks{false};

extern "C" int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) {
  if (g_noHardLinks) {
    errno = EPERM;
    return -1;
  }
  using Linkat = int (*)(int, const char *, int, const char *, int);
  static const auto real = reinterpret_cast<Linkat>(dlsym(RTLD_NEXT, "linkat"));
  return real(fromDir, from, toDir, to, flags);
}

namespace {

std::string Joined(const std::vector<std::string> &v) {
  std::string out;
  for (const auto &s : v) out += "[" + s + "]";
  return out;
}

TEST(KitCommandText, ParsesTheProgramsTexts) {
  struct Case {
    std::string_view text, command, switches, paths;
  };
  const Case cases[] = {
      {"x \"/a/b.lzh\" \"/out/\"", "x", "", "[/a/b.lzh][/out/]"},
      {"-x \"/a b/c.zip\" \"/o p//\"", "", "[-x]", "[/a b/c.zip][/o p//]"},
      {"x -hk -jyc \"/a.arj\" \"/o/\"", "x", "[-hk][-jyc]", "[/a.arj][/o/]"},
      {"-r -m0 -v:1440 \"/f.lzh\" \"/o/\"", "", "[-r][-m0][-v:1440]", "[/f.lzh][/o/]"},
      {"-c \"/p.001\" \"/o//\"", "", "[-c]", "[/p.001][/o//]"},
      {"  -x\t\"/a\"   \"/b\"  ", "", "[-x]", "[/a][/b]"},
      {"-x \"-dash.zip\" \"/o/\"", "", "[-x]", "[-dash.zip][/o/]"},  // quoted: a path, whatever it starts with
      {"-x a\"b c\"d /o", "", "[-x]", "[ab cd][/o]"},
      {"-x \"\" \"/o\"", "", "[-x]", "[][/o]"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    CommandTextError error;
    auto parsed = ParseCommandText(c.text, &error);
    ASSERT_TRUE(parsed) << "case " << i << ": " << error.message;
    EXPECT_EQ(parsed->command, c.command) << "case " << i;
    EXPECT_EQ(Joined(parsed->switches), c.switches) << "case " << i;
    EXPECT_EQ(Joined(parsed->paths), c.paths) << "case " << i;
  }
}

TEST(KitCommandText, RefusesMalformedTexts) {
  const std::string_view cases[] = {"", "   ", "-x \"/a.zip", "-x \"/a.zip\" \"/o/", "x \"", "\"@/no/such/file\""};
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_FALSE(ParseCommandText(cases[i])) << "case " << i << " must be refused";
}

// A response file is read only when it is a regular file, and only up to its limit of 16 MiB: a device or
// a FIFO would block or never end, and a huge file would be held whole in memory.
TEST(KitCommandText, RefusesResponseFilesThatAreNoRegularFileOrTooLarge) {
  QTemporaryDir dir;
  const std::string fifo = dir.filePath("fifo").toStdString();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir.filePath("large.tmp").toStdString();
  std::string words;
  while (words.size() <= (16u << 20)) words += "\"/some/long/enough/path/of/a/file.txt\"\r\n";
  WriteFile(large, words);
  const std::string justRight = dir.filePath("right.tmp").toStdString();
  WriteFile(justRight, words.substr(0, words.rfind("\r\n", 16u << 20) + 2));  // whole lines, within the limit
  for (const std::string &path : {std::string("/dev/zero"), fifo, dir.path().toStdString(), large}) {
    CommandTextError error;
    EXPECT_FALSE(ParseCommandText("a \"@" + path + "\"", &error)) << path;
    EXPECT_FALSE(error.message.empty()) << path;
  }
  EXPECT_TRUE(ParseCommandText("a \"@" + justRight + "\"")) << "a file within the limit is read";
}

TEST(KitCommandText, ReadsResponseFilesWithCrLfOrLf) {
  QTemporaryDir dir;
  const std::string crlf = dir.filePath("crlf.tmp").toStdString();
  const std::string lf = dir.filePath("lf.tmp").toStdString();
  const std::string bad = dir.filePath("bad.tmp").toStdString();
  const std::string nul = dir.filePath("nul.tmp").toStdString();
  WriteFile(crlf, "a -x1 -r2\r\n\"/o/~zt.tmp\"\r\n\"a b.txt\"\r\n\"pics/*.*\"\r\n");
  WriteFile(lf, "a -x1 -r2\n\"/o/~zt.tmp\"\n\"a b.txt\"\n\"pics/*.*\"\n");
  WriteFile(bad, "a\r\n\"unbalanced\r\n");
  WriteFile(nul, std::string("a\r\n\"x\0y\"\r\n", 10));
  for (const auto &path : {crlf, lf}) {
    for (const auto &text : {"\"@" + path + "\"", "@" + path}) {
      auto parsed = ParseCommandText(text);
      ASSERT_TRUE(parsed) << text;
      EXPECT_EQ(parsed->command, "a") << text;
      EXPECT_EQ(Joined(parsed->switches), "[-x1][-r2]") << text;
      EXPECT_EQ(Joined(parsed->paths), "[/o/~zt.tmp][a b.txt][pics/*.*]") << text;
    }
  }
  EXPECT_FALSE(ParseCommandText("\"@" + bad + "\"")) << "an unbalanced quote inside a response file";
  EXPECT_FALSE(ParseCommandText("\"@" + nul + "\"")) << "a NUL byte inside a response file";
  auto v = ParseCommandText("-r -m1 -v:1440 \"/a\" \"/o\"");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->switchValue("-v:").value_or("none"), "1440");
  EXPECT_FALSE(v->switchValue("-w:"));
  EXPECT_TRUE(v->hasSwitch("-m1"));
}

TEST(KitPaths, KeepsMembersInsideTheFolder) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"a/./b//c", "a/b/c"}, {"dir/", "dir"},        {"./x", "x"},      {"表/一覧表.txt", "表/一覧表.txt"},
      {"../x", std::nullopt}, {"a/../../x", std::nullopt}, {"a/..", std::nullopt}, {"/etc/passwd", std::nullopt},
      {"C:/x", std::nullopt}, {"c:x", std::nullopt},  {"", std::nullopt}, {".", std::nullopt},
      {std::string_view("a\0b", 3), std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto got = SafeRelativePath(cases[i].in);
    EXPECT_EQ(got.has_value(), cases[i].want.has_value()) << "case " << i;
    if (got && cases[i].want) {
      EXPECT_EQ(*got, *cases[i].want) << "case " << i;
    }
  }
  EXPECT_EQ(NormalizeFolderArgument("/out//"), "/out");
  EXPECT_EQ(NormalizeFolderArgument("/"), "/");
}

TEST(KitNames, DecodesAsTheCreatorWrote) {
  struct Case {
    std::string_view raw;
    NameOrigin origin;
    bool dos;
    std::string_view want;
    bool escaped;
  };
  const Case cases[] = {
      {"\x8a\xbf\x8e\x9a.txt", NameOrigin::Auto, false, "漢字.txt", false},           // CP932
      {"\x95\x5c\x82\xbe\x82\xe6\\\x88\xea\x97\x97\x95\x5c.txt", NameOrigin::Auto, true, "表だよ/一覧表.txt", false},
      {"表だよ/漢字.txt", NameOrigin::Auto, false, "表だよ/漢字.txt", false},          // unflagged UTF-8 kept
      {"ｱｲｳ", NameOrigin::Auto, false, "ｱｲｳ", false},
      {"\xb1\xb2\xb3", NameOrigin::Auto, false, "ｱｲｳ", false},                        // half-width katakana in CP932
      {"a\\b", NameOrigin::Auto, false, "a\\b", false},                               // a tar name keeps its backslash
      {"\xff\xfe.txt", NameOrigin::Auto, false, "%FF%FE.txt", true},                  // nothing sensible: escaped
      {"\xff\xfe.txt", NameOrigin::Utf8, false, "%FF%FE.txt", true},
      {"a\x01" "b", NameOrigin::Auto, false, "a%01b", true},
      {"\x82", NameOrigin::Auto, false, "%82", true},                                 // a lone lead byte
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto d = DecodeMemberName(cases[i].raw, cases[i].origin, cases[i].dos);
    EXPECT_EQ(d.name, cases[i].want) << "case " << i;
    EXPECT_EQ(d.escaped, cases[i].escaped) << "case " << i;
  }
}

TEST(KitBusy, GuardsAreNotReentrant) {
  BusyFlag flag;
  EXPECT_EQ(flag.runningResult(), 0);
  {
    BusyGuard outer(flag);
    EXPECT_TRUE(outer);
    EXPECT_EQ(flag.runningResult(), -1);
    BusyGuard inner(flag);
    EXPECT_FALSE(inner) << "a re-entrant call must be refused";
    EXPECT_EQ(flag.runningResult(), -1) << "the refused guard must not clear the flag";
  }
  EXPECT_EQ(flag.runningResult(), 0);
}

// The frame under the command functions: what the caller gets back when the body is refused, throws or
// reports, and how a malformed text is reported.
TEST(KitCommandFrame, RefusesReentryAndTurnsExceptionsIntoResults) {
  BusyFlag flag;
  char out[64];
  std::strcpy(out, "untouched");
  int inner = -1;
  int outer = RunCommand(flag, out, sizeof out, [&](Outcome &o) {
    char innerOut[16] = "kept";
    inner = RunCommand(flag, innerOut, sizeof innerOut, [](Outcome &) { ADD_FAILURE() << "re-entered"; });
    EXPECT_STREQ(innerOut, "kept") << "a refused call leaves its output alone";
    o.note(Status::Failed, kErrorDamaged, "one member damaged");
  });
  EXPECT_EQ(inner, kErrorBusy);
  EXPECT_EQ(outer, kErrorDamaged);
  EXPECT_STREQ(out, "one member damaged\n");
  EXPECT_EQ(flag.runningResult(), 0);

  EXPECT_EQ(RunCommand(flag, out, sizeof out, [](Outcome &) { throw std::runtime_error("boom"); }), kErrorArchive);
  EXPECT_STREQ(out, "boom\n");
  EXPECT_EQ(RunCommand(flag, out, sizeof out, [](Outcome &) { throw 1; }), kErrorArchive);
  EXPECT_STREQ(out, "unexpected failure\n");
  EXPECT_EQ(flag.runningResult(), 0) << "an exception must not leave the library busy";

  Outcome o;
  EXPECT_FALSE(ParseCommandOrNote("-x \"/a.zip", o));
  EXPECT_EQ(o.result(), kErrorCommand);
  EXPECT_EQ(o.text().rfind("malformed command: ", 0), 0u) << o.text();
  Outcome fine;
  auto parsed = ParseCommandOrNote("-c \"/a.001\" \"/o//\"", fine);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(Joined(parsed->switches) + Joined(parsed->paths), "[-c][/a.001][/o//]");
  EXPECT_EQ(fine.result(), 0);
}

TEST(KitCommandFrame, DashXExtractionIsALoneSwitch) {
  struct Case {
    const char *text;
    bool extraction;
  };
  const Case cases[] = {
      {"-x \"/a.zip\" \"/o/\"", true},      {"x \"/a.zip\" \"/o/\"", false},
      {"-x -y \"/a.zip\" \"/o/\"", false},  {"-X \"/a.zip\" \"/o/\"", false},
      {"-t \"/a.zip\" \"/o/\"", false},     {"-x -x \"/a.zip\" \"/o/\"", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto c = ParseCommandText(cases[i].text);
    ASSERT_TRUE(c) << "case " << i;
    EXPECT_EQ(IsDashXExtraction(*c), cases[i].extraction) << "case " << i;
  }
}

TEST(KitOutcome, WorstStatusWins) {
  Outcome o;
  o.note(Status::Warning, kResultOk, "w");
  EXPECT_EQ(o.result(), 0) << "a warning alone is success";
  o.note(Status::Skipped, kErrorUnsafeMember, "s");
  o.note(Status::Failed, kErrorDamaged, "f");
  o.note(Status::Skipped, kErrorNotOverwritten, "s2");
  EXPECT_EQ(o.result(), kErrorDamaged);
  char small[4];
  o.copyTo(small, sizeof small);
  EXPECT_EQ(std::string(small), "w\ns");
}

class KitOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_root = m_dir.filePath("out").toStdString();
  }
  // Writes one member "name" with the given content through a fresh OutputFolder.
  int writeMember(const std::string &name, const std::string &content) {
    Outcome outcome;
    auto interaction = MakeInteraction(0, "test", "test");
    OutputFolder out(m_root, *interaction, outcome);
    if (!out.open()) return outcome.result();
    MemberInfo info;
    info.name = name;
    if (auto f = out.beginFile(info)) {
      EXPECT_TRUE(f->write(content.data(), content.size()));
      EXPECT_TRUE(f->commit());
    }
    out.finish();
    return outcome.result();
  }
  QTemporaryDir m_dir;
  std::string m_root;
};

TEST_F(KitOutput, AsksBeforeReplacingAndKeepsFilesWithoutAnAnswer) {
  ASSERT_EQ(writeMember("a.txt", "old"), 0);
  EXPECT_EQ(writeMember("a.txt", "new"), kErrorNotOverwritten) << "nobody to ask: keep the file, say so";
  EXPECT_EQ(ReadFile(m_root + "/a.txt"), "old");
  {
    zt::test::ScopedAnswers no(&SetTestInteractionFactory, zt::test::ScriptedAnswers("no"));
    EXPECT_EQ(writeMember("a.txt", "new"), 0) << "a deliberate No is not a failure";
  }
  EXPECT_EQ(ReadFile(m_root + "/a.txt"), "old");
  {
    zt::test::ScopedAnswers yes(&SetTestInteractionFactory, zt::test::ScriptedAnswers("yes"));
    EXPECT_EQ(writeMember("a.txt", "new"), 0);
  }
  EXPECT_EQ(ReadFile(m_root + "/a.txt"), "new");
  {
    zt::test::ScopedAnswers cancel(&SetTestInteractionFactory, zt::test::ScriptedAnswers("cancel"));
    EXPECT_EQ(writeMember("a.txt", "newer"), kErrorCancelled);
  }
  EXPECT_EQ(ReadFile(m_root + "/a.txt"), "new");
  EXPECT_EQ(zt::test::TemporaryLeftovers(m_root), 0);
}

TEST_F(KitOutput, NeverFollowsALinkAlreadyInTheFolder) {
  const std::string outside = m_dir.filePath("outside").toStdString();
  fs::create_directories(outside);
  fs::create_directories(m_root);
  fs::create_directory_symlink(outside, m_root + "/planted");
  EXPECT_NE(writeMember("planted/x.txt", "data"), 0);
  EXPECT_FALSE(fs::exists(outside + "/x.txt")) << "a link on disk must not carry a member outside";
}

TEST_F(KitOutput, AnAbandonedMemberLeavesNothing) {
  Outcome outcome;
  auto interaction = MakeInteraction(0, "test", "test");
  OutputFolder out(m_root, *interaction, outcome);
  ASSERT_TRUE(out.open());
  MemberInfo info;
  info.name = "d/half.bin";
  {
    auto f = out.beginFile(info);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write("abc", 3));
  }  // destroyed without commit: a damaged member
  EXPECT_FALSE(fs::exists(m_root + "/d/half.bin"));
  EXPECT_EQ(zt::test::TemporaryLeftovers(m_root), 0);
}

TEST_F(KitOutput, RefusesLinksLeavingTheFolderDevicesAndFifos) {
  Outcome outcome;
  auto interaction = MakeInteraction(0, "test", "test");
  OutputFolder out(m_root, *interaction, outcome);
  ASSERT_TRUE(out.open());
  struct Case {
    MemberKind kind;
    std::string name, target;
    bool made;
  };
  const Case cases[] = {
      {MemberKind::Symlink, "up", "../x", false},          {MemberKind::Symlink, "d/up2", "../../x", false},
      {MemberKind::Symlink, "abs", "/etc/passwd", false},   {MemberKind::Symlink, "d/in", "../sibling", true},
      {MemberKind::Hardlink, "h", "../outside.txt", false}, {MemberKind::Hardlink, "h2", "missing", false},
      {MemberKind::Other, "fifo", "", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    MemberInfo info;
    info.kind = cases[i].kind;
    info.name = cases[i].name;
    info.linkTarget = cases[i].target;
    EXPECT_EQ(out.makeEntry(info), cases[i].made) << "case " << i;
    std::error_code ec;
    EXPECT_EQ(fs::symlink_status(m_root + "/" + cases[i].name, ec).type() != fs::file_type::not_found, cases[i].made)
        << "case " << i;
  }
  EXPECT_EQ(outcome.result(), kErrorUnsafeMember);
}

// A hard link to a member of the call is made, or, where the file system has no hard links, the member's
// data is copied under the link's name with its permissions and times; a hard link to a file that was
// there before the call is refused either way.
TEST_F(KitOutput, HardLinksToMembersAreMadeOrCopied) {
  for (bool noHardLinks : {false, true}) {
    SCOPED_TRACE(noHardLinks ? "no hard links" : "hard links");
    const std::string root = m_root + (noHardLinks ? "-copied" : "-linked");
    WriteFile(root + "/before.txt", "was there");
    Outcome outcome;
    auto interaction = MakeInteraction(0, "test", "test");
    OutputFolder out(root, *interaction, outcome);
    ASSERT_TRUE(out.open());
    MemberInfo file;
    file.name = "d/a.txt";
    file.mode = 0640;
    file.mtime = timespec{1000000000, 0};
    auto f = out.beginFile(file);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write("member", 6));
    ASSERT_TRUE(f->commit());
    g_noHardLinks = noHardLinks;
    MemberInfo link;
    link.kind = MemberKind::Hardlink;
    link.name = "e/b.txt";
    link.linkTarget = "d/a.txt";
    const bool made = out.makeEntry(link);
    link.name = "e/c.txt";
    link.linkTarget = "before.txt";
    const bool toOld = out.makeEntry(link);
    g_noHardLinks = false;
    out.finish();
    EXPECT_TRUE(made) << outcome.text();
    EXPECT_FALSE(toOld) << "a second name for a file the call did not write";
    EXPECT_EQ(ReadFile(root + "/e/b.txt"), "member");
    struct stat a {}, b {};
    ASSERT_EQ(stat((root + "/d/a.txt").c_str(), &a), 0);
    ASSERT_EQ(stat((root + "/e/b.txt").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino == b.st_ino, !noHardLinks) << "the same file where a hard link can be made";
    EXPECT_EQ(b.st_mode & 0777, a.st_mode & 0777);
    EXPECT_EQ(b.st_mtime, a.st_mtime);
    EXPECT_FALSE(fs::exists(root + "/e/c.txt"));
    EXPECT_EQ(zt::test::TemporaryLeftovers(root), 0);
  }
}

// Counts progress calls and cancels at the one given (1 = the first).
class CountingInteraction final : public Interaction {
 public:
  explicit CountingInteraction(int cancelAt) : m_cancelAt(cancelAt) {}
  OverwriteAnswer askOverwrite(const std::string &) override { return OverwriteAnswer::No; }
  bool progress(std::string_view member, uint64_t done, uint64_t total) override {
    calls.push_back(std::string(member) + " " + std::to_string(done) + "/" + std::to_string(total));
    return static_cast<int>(calls.size()) != m_cancelAt;
  }
  bool interactive() const override { return false; }
  std::vector<std::string> calls;

 private:
  int m_cancelAt;
};

// A decoder's bytes through MemberWriter into a member file, and what FinishMember makes of each ending.
TEST_F(KitOutput, MemberWriterCommitsWholeMembersAndStopsOnCancelOrWriteError) {
  const std::string block(128 * 1024, 'b');
  struct Case {
    DecodeEnd end;
    int cancelAt;  // progress call that cancels, 0 = none
    MemberOutcome want;
    int result;
    bool kept;  // the file is there under its final name
  };
  const Case cases[] = {
      {DecodeEnd::Whole, 0, MemberOutcome::Done, 0, true},
      {DecodeEnd::Other, 2, MemberOutcome::Stop, kErrorCancelled, false},
      {DecodeEnd::OutputFailed, 0, MemberOutcome::Stop, kErrorWrite, false},
      {DecodeEnd::Other, 0, MemberOutcome::NotWhole, 0, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string root = m_root + std::to_string(i);
    Outcome outcome;
    CountingInteraction interaction(cases[i].cancelAt);
    OutputFolder out(root, interaction, outcome);
    ASSERT_TRUE(out.open()) << "case " << i;
    MemberInfo info;
    info.name = "m.bin";
    auto file = out.beginFile(info);
    ASSERT_TRUE(file) << "case " << i;
    const std::string name = "m.bin";
    MemberWriter writer(interaction, name, 4242, [](uint64_t written) { return 1000 + written; }, file.get());
    int accepted = 0;
    for (int k = 0; k < 5 && writer.write(block.data(), block.size()); ++k) ++accepted;
    EXPECT_EQ(accepted, cases[i].cancelAt == 0 ? 5 : 3) << "case " << i << ": a cancel stops the decoder";
    EXPECT_EQ(writer.cancelled(), cases[i].cancelAt != 0) << "case " << i;
    ASSERT_GE(interaction.calls.size(), 1u) << "case " << i;
    EXPECT_EQ(interaction.calls[0], "m.bin 263144/4242") << "case " << i << ": every 256 KiB, at the caller's position";
    EXPECT_EQ(FinishMember(cases[i].end, *file, writer, name, outcome), cases[i].want) << "case " << i;
    EXPECT_EQ(outcome.result(), cases[i].result) << "case " << i << ": " << outcome.text();
    file.reset();
    out.finish();
    EXPECT_EQ(fs::exists(root + "/m.bin"), cases[i].kept) << "case " << i;
    if (cases[i].kept) {
      EXPECT_EQ(fs::file_size(root + "/m.bin"), 5 * block.size()) << "case " << i;
    }
    EXPECT_EQ(zt::test::TemporaryLeftovers(root), 0) << "case " << i;
  }
}

}  // namespace
