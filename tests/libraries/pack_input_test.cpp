// The packing side's shared input and output: the response file's items, the walk of the tree below them,
// reading a file as the walk saw it, and the archive file that takes its name only when whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>

#include "libraries/kit/kit.h"
#include "library_test_support.h"

namespace fs = std::filesystem;
using namespace zt::kit;
using zt::test::ReadFile;
using zt::test::TemporaryLeftovers;
using zt::test::WriteFile;

namespace {

// Runs the test inside a fresh folder (the items are relative to the current folder) and goes back after.
class PackInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_root = m_dir.path().toStdString();
    m_previous = fs::current_path();
    fs::current_path(m_root);
  }
  void TearDown() override { fs::current_path(m_previous); }
  std::string path(const std::string &relative) const { return m_root + "/" + relative; }

  QTemporaryDir m_dir;
  std::string m_root;
  fs::path m_previous;
};

std::string Describe(const std::vector<PackEntry> &entries) {
  std::string out;
  for (const auto &e : entries) {
    out += e.name;
    if (e.kind == PackKind::Folder) out += "/";
    if (e.kind == PackKind::Symlink) out += "->" + e.linkTarget;
    out += " ";
  }
  return out;
}

std::vector<PackItem> Items(std::initializer_list<std::string> lines, std::string *error = nullptr) {
  std::vector<std::string> v(lines);
  auto items = ParsePackItems(v, error);
  return items ? *items : std::vector<PackItem>{};
}

TEST(PackItems, TakesOneQuotedPathPerLine) {
  struct Case {
    std::string line;
    std::string path;  // "" = refused
    bool whole = false;
  };
  const Case cases[] = {
      {"\"a.txt\"", "a.txt"},
      {"\"pics/*.*\"", "pics", true},
      {"  \"a b.txt\"\t", "a b.txt"},
      {"\"./sub//b.txt\"", "sub/b.txt"},
      {"\"sub/deep/*.*\"", "sub/deep", true},
      {"\"写真/夏.jpg\"", "写真/夏.jpg"},
      {"\"say \"hi\".txt\"", "say \"hi\".txt"},  // nothing is escaped: first to last quote
      {"\"*.*.txt\"", "*.*.txt"},
      {"a.txt", ""},
      {"\"a.txt", ""},
      {"\"a\" x", ""},
      {"x \"a\"", ""},
      {"\"\"", ""},
      {"\"*.*\"", ""},
      {"\"/*.*\"", ""},
      {"\"./\"", ""},
      {"\"../x\"", ""},
      {"\"a/../b\"", ""},
      {"\"a/../../x\"", ""},
      {"\"../*.*\"", ""},
      {"\"/etc/passwd\"", ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    std::string error;
    auto items = Items({c.line}, &error);
    if (c.path.empty()) {
      EXPECT_TRUE(items.empty()) << "case " << i << " (" << c.line << ") must be refused";
      EXPECT_FALSE(error.empty()) << "case " << i << ": a refusal says why";
    } else {
      ASSERT_EQ(items.size(), 1u) << "case " << i << ": " << error;
      EXPECT_EQ(items[0].path, c.path) << "case " << i;
      EXPECT_EQ(items[0].wholeFolder, c.whole) << "case " << i;
    }
  }
  EXPECT_TRUE(Items({}).empty()) << "an empty list";
  EXPECT_TRUE(Items({"", "  "}).empty()) << "a list of blank lines";
  EXPECT_EQ(Items({"\"a\"", "", "\"b/*.*\""}).size(), 2u) << "blank lines between items are skipped";
  EXPECT_TRUE(Items({"\"a\"", "\"../b\""}).empty()) << "one bad line refuses the whole list";
}

TEST_F(PackInput, ReadsResponseFilesOfEitherLineEndAndRefusesOthers) {
  WriteFile("crlf", "a -x1 -r2\r\n\"/o/~zt.tmp\"\r\n\"a.txt\"\r\n\"pics/*.*\"\r\n");
  WriteFile("lf", "a -x1 -r2\n\"/o/~zt.tmp\"\n\"a.txt\"\n\"pics/*.*\"");
  for (const char *name : {"crlf", "lf"}) {
    auto lines = ReadResponseLines(name);
    ASSERT_TRUE(lines) << name;
    ASSERT_EQ(lines->size(), 4u) << name;
    EXPECT_EQ((*lines)[0], "a -x1 -r2") << name;
    EXPECT_EQ((*lines)[1], "\"/o/~zt.tmp\"") << name;
    // The LHA response file's item part is the same as everyone's.
    auto items = ParsePackItems(std::span(*lines).subspan(2));
    ASSERT_TRUE(items) << name;
    EXPECT_EQ((*items)[1].path, "pics") << name;
  }
  WriteFile("nul", std::string("\"a\0b\"\r\n", 7));
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  fs::create_directory("folder");
  {
    std::string big(kMaxPackListBytes + 1, 'x');
    WriteFile("big", big);
  }
  for (const char *name : {"nul", "fifo", "folder", "big", "missing"}) {
    std::string error;
    EXPECT_FALSE(ReadResponseLines(name, &error)) << name << " must be refused (and a FIFO without blocking)";
    EXPECT_FALSE(error.empty()) << name;
  }
}

// A tree with what users' folders hold: nested and empty folders, links inside and out, a FIFO.
class PackWalk : public PackInput {
 protected:
  void SetUp() override {
    PackInput::SetUp();
    fs::create_directories("pics/夏/empty");
    fs::create_directories("pics/b");
    WriteFile("pics/b/2.jpg", "two");
    WriteFile("pics/a.jpg", "a-jpg");
    WriteFile("pics/夏/海.jpg", "sea");
    WriteFile("outside.txt", "outside");
    WriteFile(".hidden", "dot");
    fs::create_symlink("../outside.txt", "pics/to_outside");
    fs::create_symlink("..", "pics/loop");
    fs::create_symlink("nowhere", "pics/dangling");
    ASSERT_EQ(mkfifo("pics/fifo", 0600), 0);
    ASSERT_EQ(chmod("pics/a.jpg", 0640), 0);
    timespec times[2] = {{1000000000, 0}, {1234567890, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, "pics/a.jpg", times, 0), 0);
  }

  std::optional<std::vector<PackEntry>> walk(std::initializer_list<std::string> lines, Outcome &outcome,
                                             PackWalkOptions options = {}) {
    auto items = Items(lines);
    EXPECT_FALSE(items.empty());
    EXPECT_TRUE(m_source.open(outcome));
    return WalkPackItems(m_source, items, options, outcome);
  }

  PackSource m_source;
};

TEST_F(PackWalk, ListsTheTreeInAStableOrderWithFoldersAndLinksAsEntries) {
  Outcome outcome;
  auto entries = walk({"\"outside.txt\"", "\"pics/*.*\"", "\"pics/a.jpg\"", "\".hidden/*.*\""}, outcome);
  ASSERT_TRUE(entries) << outcome.text();
  EXPECT_EQ(Describe(*entries),
            "outside.txt pics/ pics/a.jpg pics/b/ pics/b/2.jpg pics/dangling->nowhere pics/loop->.. "
            "pics/to_outside->../outside.txt pics/夏/ pics/夏/empty/ pics/夏/海.jpg .hidden ")
      << "items in order, each folder before its contents sorted bytewise, links never followed, a repeated "
         "name once, a hidden file written as name/*.* is that file";
  EXPECT_EQ(outcome.result(), 0) << "a FIFO is skipped with a warning, not a failure";
  EXPECT_NE(outcome.text().find("pics/fifo"), std::string::npos) << outcome.text();
  EXPECT_EQ(TotalFileBytes(*entries), 7u + 5 + 3 + 3 + 3);
  const PackEntry &a = (*entries)[2];
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(a.mode, 0640u);
  EXPECT_EQ(a.mtime.tv_sec, 1234567890);
  EXPECT_EQ(a.mtime.tv_nsec, 500000000);
}

TEST_F(PackWalk, AFolderItemWithoutTheWildcardIsWholeTooAndLinksCanBeLeftOut) {
  Outcome outcome;
  auto entries = walk({"\"pics\""}, outcome, PackWalkOptions{.links = false});
  ASSERT_TRUE(entries) << outcome.text();
  EXPECT_EQ(Describe(*entries), "pics/ pics/a.jpg pics/b/ pics/b/2.jpg pics/夏/ pics/夏/empty/ pics/夏/海.jpg ");
  EXPECT_EQ(outcome.result(), 0);
  EXPECT_NE(outcome.text().find("pics/to_outside"), std::string::npos) << "a skipped link is told: " << outcome.text();
  Outcome dropped;
  auto link = walk({"\"pics/to_outside\""}, dropped);
  ASSERT_TRUE(link) << dropped.text();
  EXPECT_EQ(Describe(*link), "pics/to_outside->../outside.txt ") << "a dropped link is stored as a link";
}

TEST_F(PackWalk, StopsOnAMissingItemOrAnItemBehindALink) {
  fs::create_symlink("pics", "pics_link");
  struct Case {
    std::string line;
    std::string_view why;
  } cases[] = {
      {"\"missing.txt\"", "missing.txt"},
      {"\"gone/*.*\"", "gone"},
      {"\"pics/a.jpg/x\"", "pics/a.jpg/x"},
      {"\"pics_link/a.jpg\"", "symbolic link"},
  };
  for (const Case &c : cases) {
    Outcome outcome;
    EXPECT_FALSE(walk({"\"outside.txt\"", c.line}, outcome)) << c.line;
    EXPECT_EQ(outcome.result(), kErrorArchive) << c.line;
    EXPECT_NE(outcome.text().find(c.why), std::string::npos) << outcome.text();
  }
}

TEST_F(PackWalk, StopsOnAFolderThatCannotBeRead) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: every folder is readable";
  ASSERT_EQ(chmod("pics/b", 0), 0);
  Outcome outcome;
  EXPECT_FALSE(walk({"\"pics/*.*\""}, outcome));
  chmod("pics/b", 0755);
  EXPECT_EQ(outcome.result(), kErrorArchive) << "a folder that cannot be read fails the call";
}

TEST_F(PackWalk, ReadsAFileOnlyAsTheWalkSawIt) {
  Outcome outcome;
  auto entries = walk({"\"pics/a.jpg\"", "\"pics/b/2.jpg\"", "\"outside.txt\""}, outcome);
  ASSERT_TRUE(entries && entries->size() == 3) << outcome.text();
  {
    PackFile file;
    ASSERT_TRUE(file.open(m_source, (*entries)[0], outcome));
    uint8_t buffer[16];
    ASSERT_TRUE(file.readExactly(buffer, 5));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 5), "a-jpg");
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0) << "the end of the file as the walk saw it";
  }
  EXPECT_EQ(outcome.result(), 0);
  // Changed since the walk: grown, swapped for a FIFO (must not block), swapped for a link.
  WriteFile("pics/a.jpg", "a-jpg and more");
  fs::remove("pics/b/2.jpg");
  ASSERT_EQ(mkfifo("pics/b/2.jpg", 0600), 0);
  fs::remove("outside.txt");
  fs::create_symlink("pics/a.jpg", "outside.txt");
  for (const PackEntry &e : *entries) {
    Outcome changed;
    PackFile file;
    EXPECT_FALSE(file.open(m_source, e, changed)) << e.name;
    EXPECT_EQ(changed.result(), kErrorArchive) << e.name;
  }
  // Shrunk after the open: the early end fails the read.
  WriteFile("pics/夏/海.jpg", "sea");
  Outcome shrunk;
  auto sea = walk({"\"pics/夏/海.jpg\""}, shrunk);
  ASSERT_TRUE(sea);
  PackFile file;
  ASSERT_TRUE(file.open(m_source, (*sea)[0], shrunk));
  ASSERT_EQ(truncate("pics/夏/海.jpg", 1), 0);
  uint8_t buffer[8];
  EXPECT_FALSE(file.readExactly(buffer, 3));
  EXPECT_EQ(shrunk.result(), kErrorArchive);
}

TEST_F(PackInput, TheArchiveTakesItsNameOnlyWhenWholeAndNeverReplacesAnything) {
  {
    Outcome outcome;
    NewArchiveFile archive;
    ASSERT_TRUE(archive.create(path("new.zip"), outcome)) << outcome.text();
    ASSERT_TRUE(archive.write("abcdef", 6));
    ASSERT_TRUE(archive.writeAt(1, "XY", 2));
    EXPECT_EQ(archive.size(), 6u);
    EXPECT_FALSE(fs::exists("new.zip")) << "not under its name before it is whole";
    ASSERT_TRUE(archive.commit()) << outcome.text();
    EXPECT_EQ(ReadFile("new.zip"), "aXYdef");
  }
  {
    Outcome outcome;
    NewArchiveFile archive;
    ASSERT_TRUE(archive.create(path("failed.zip"), outcome));
    ASSERT_TRUE(archive.write("half", 4));
  }  // a failure or a cancel: destroyed without commit()
  EXPECT_FALSE(fs::exists("failed.zip"));
  EXPECT_EQ(TemporaryLeftovers(m_root), 0) << "nothing is left behind";

  WriteFile("taken.zip", "mine");
  fs::create_directory("taken_folder.zip");
  fs::create_symlink("nowhere", "taken_link.zip");
  for (const char *name : {"taken.zip", "taken_folder.zip", "taken_link.zip"}) {
    Outcome outcome;
    NewArchiveFile archive;
    EXPECT_FALSE(archive.create(path(name), outcome)) << name;
    EXPECT_EQ(outcome.result(), kErrorNotOverwritten) << name;
  }
  EXPECT_EQ(ReadFile("taken.zip"), "mine");
  EXPECT_TRUE(fs::is_symlink("taken_link.zip"));

  Outcome meanwhile;
  NewArchiveFile archive;
  ASSERT_TRUE(archive.create(path("race.zip"), meanwhile));
  ASSERT_TRUE(archive.write("ours", 4));
  WriteFile("race.zip", "theirs");
  EXPECT_FALSE(archive.commit()) << "a name taken meanwhile is not replaced";
  EXPECT_EQ(ReadFile("race.zip"), "theirs");
  EXPECT_EQ(TemporaryLeftovers(m_root), 0);

  Outcome noFolder;
  NewArchiveFile lost;
  EXPECT_FALSE(lost.create(path("no/such/folder.zip"), noFolder));
  EXPECT_EQ(noFolder.result(), kErrorOutputFolder);
}

TEST_F(PackInput, TheFrameTakesOnlyTheSwitchesTheArchiveAndTheResponseFile) {
  WriteFile("a.txt", "a");
  fs::create_directory("d");
  WriteFile("list", "\"a.txt\"\r\n\"d/*.*\"\r\n");
  WriteFile("bad", "a.txt\r\n");
  WriteFile("empty", "\r\n");
  struct Case {
    std::string text;
    int result;
  } cases[] = {
      {"-a -r \"out.cab\" \"@list\"", 0},
      {"-a -r \"out.cab\" @list", 0},
      {"-r \"out.cab\" \"@list\"", kErrorCommand},          // switches the packer does not take
      {"-a -r \"out.cab\"", kErrorCommand},                 // no response file
      {"-a -r \"out.cab\" \"list\"", kErrorCommand},        // not "@" + a file
      {"-a -r \"\" \"@list\"", kErrorCommand},              // no archive
      {"-a -r \"out.cab\" \"@list\" \"x\"", kErrorCommand},  // one word too many
      {"-a -r \"out.cab\" \"@list", kErrorCommand},         // unbalanced quote
      {"-a -r \"out.cab\" \"@nothing\"", kErrorCommand},
      {"-a -r \"out.cab\" \"@bad\"", kErrorCommand},
      {"-a -r \"out.cab\" \"@empty\"", kErrorCommand},
  };
  for (const Case &c : cases) {
    BusyFlag busy;
    std::string seen;
    std::vector<char> output(256, '\x7f');
    int r = RunPackCommand(
        busy, 0, c.text.c_str(), output.data(), static_cast<uint32_t>(output.size()), "Test", {},
        [](const std::vector<std::string> &s) { return s == std::vector<std::string>{"-a", "-r"}; },
        [&](const PackRequest &request, Interaction &, Outcome &) {
          seen = request.archive + ":" + Describe(request.entries) + std::to_string(request.fileBytes);
        });
    EXPECT_EQ(r, c.result) << c.text << ": " << output.data();
    if (c.result == 0) EXPECT_EQ(seen, "out.cab:a.txt d/ 1") << c.text;
    else EXPECT_EQ(seen, "") << c.text << ": the packer is not called";
  }
  EXPECT_EQ(LeadingSwitches("-cvf \"/a.tar\" \"@r\""), std::vector<std::string>{"-cvf"});
  EXPECT_EQ(LeadingSwitches("-a -r \"-x\""), (std::vector<std::string>{"-a", "-r"}));
  EXPECT_TRUE(LeadingSwitches("x -r \"a\"").empty());
  EXPECT_TRUE(LeadingSwitches(nullptr).empty());
}

}  // namespace
