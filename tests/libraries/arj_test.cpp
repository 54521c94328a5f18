// UnArj32j through its C functions, loaded as the program loads it. Archives are made at run time by
// Debian's arj (every method, folders, volumes, self-extractors, passwords) or written by test_support for
// what arj cannot make (other makers' systems, hostile names); output is compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/codecs/test_support.h"
#include "tests/libraries/library_loader.h"

namespace {

using namespace zt::test;

const LibraryFunctions &Library() {
  static const LibraryFunctions lib = LoadLibraryFunctions(ZT_TEST_PROGRAM_DIR "/UnArj32j.so", "Unarj");
  return lib;
}

int Command(const std::string &text) { return CallCommand(Library(), text); }

// The command as the extraction run sends it: "x -hk -jyc " Q(archive) Q(folder/).
int Extract(const fs::path &archive, const fs::path &folder) {
  return Command("x -hk -jyc \"" + archive.string() + "\" \"" + folder.string() + "/\"");
}

int Check(const fs::path &path, int mode) { return Library().check(path.c_str(), mode) & 0xFFFF; }

bool NoLeftovers(const fs::path &root) {
  for (const std::string &name : Names(root))
    if (name.find(".zt-") != std::string::npos) return false;
  return true;
}

class ArjLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().command && Library().version && Library().running && Library().check) << ZT_TEST_PROGRAM_DIR "/UnArj32j.so";
    ASSERT_TRUE(m_dir.isValid());
    m_root = m_dir.path().toStdString();
  }
  void NeedArj() {
    if (!Have("arj")) GTEST_SKIP() << "Debian's arj is not installed";
  }
  // Runs arj in m_root; the archive lands there.
  void Arj(const std::string &args) { ASSERT_EQ(RunIn(m_root, "arj " + args), 0) << args; }

  QTemporaryDir m_dir;
  fs::path m_root;
};

TEST_F(ArjLibrary, EveryMethodWithFoldersMatchesTheSource) {
  NeedArj();
  WriteFile(m_root / "src/a.txt", Words(200000, 1));
  WriteFile(m_root / "src/sub/b.bin", RandomBytes(30000, 2));
  WriteFile(m_root / "src/sub/empty", "");
  WriteFile(m_root / "src/日本語/ファイル.txt", Words(3000, 3));
  fs::create_directories(m_root / "src/nothing");
  chmod((m_root / "src/sub/b.bin").c_str(), 0600);
  const auto want = Tree(m_root / "src");
  struct stat source {};
  ASSERT_EQ(stat((m_root / "src/a.txt").c_str(), &source), 0);

  // The working directory is somewhere else altogether: the library must use the folder it is given.
  fs::path away = m_root / "away";
  fs::create_directories(away);
  fs::path previous = fs::current_path();
  fs::current_path(away);
  for (int m = 0; m <= 4; ++m) {
    std::string archive = "m" + std::to_string(m) + ".arj";
    Arj("a -y -r -a1 -m" + std::to_string(m) + " " + archive + " src");
    fs::path out = m_root / ("out" + std::to_string(m));
    ASSERT_EQ(Extract(m_root / archive, out), 0) << "method " << m;
    EXPECT_EQ(Tree(out / "src"), want) << "method " << m;
    EXPECT_TRUE(fs::is_directory(out / "src/nothing")) << "method " << m << ": empty folders come along";
    struct stat got {};
    ASSERT_EQ(stat((out / "src/a.txt").c_str(), &got), 0);
    EXPECT_EQ(got.st_mtime, source.st_mtime) << "method " << m;
    ASSERT_EQ(stat((out / "src/sub/b.bin").c_str(), &got), 0);
    EXPECT_EQ(got.st_mode & 0777, 0600u) << "method " << m;
    EXPECT_EQ(Check(m_root / archive, 0), 1) << "method " << m;
    EXPECT_EQ(Check(m_root / archive, 2), 1) << "method " << m;
  }
  EXPECT_TRUE(Names(away).empty()) << "nothing may land in the working directory";
  fs::current_path(previous);
}

TEST_F(ArjLibrary, VolumeSetBesideTheFirst) {
  NeedArj();
  WriteFile(m_root / "big", Words(300000, 4) + RandomBytes(200000, 5));
  Arj("a -y -m1 -v100K set.arj big");
  ASSERT_TRUE(fs::exists(m_root / "set.a02")) << "expected at least three volumes";
  EXPECT_EQ(Extract(m_root / "set.arj", m_root / "out"), 0);
  EXPECT_TRUE(ReadFile(m_root / "out/big") == ReadFile(m_root / "big"));
  EXPECT_EQ(Check(m_root / "set.arj", 2), 1);

  EXPECT_NE(Extract(m_root / "set.a01", m_root / "later"), 0) << "a later volume is not a start";
  EXPECT_FALSE(fs::exists(m_root / "later/big"));

  fs::rename(m_root / "set.a02", m_root / "moved");
  EXPECT_NE(Extract(m_root / "set.arj", m_root / "missing"), 0);
  EXPECT_FALSE(fs::exists(m_root / "missing/big")) << "no half file under the final name";
  EXPECT_TRUE(NoLeftovers(m_root / "missing"));
  EXPECT_EQ(Check(m_root / "set.arj", 2), 0);
}

TEST_F(ArjLibrary, SelfExtractingProgram) {
  NeedArj();
  WriteFile(m_root / "src/readme.txt", Words(50000, 6));
  Arj("a -y -je -m1 -r sfx.exe src");
  EXPECT_EQ(Check(m_root / "sfx.exe", 0), 1);
  EXPECT_EQ(Extract(m_root / "sfx.exe", m_root / "out"), 0);
  EXPECT_EQ(ReadFile(m_root / "out/src/readme.txt"), ReadFile(m_root / "src/readme.txt"));
}

TEST_F(ArjLibrary, DamagedMemberFailsAndLeavesNoFileOthersStillCome) {
  NeedArj();
  WriteFile(m_root / "a.txt", Words(100000, 7));
  WriteFile(m_root / "b.txt", Words(100000, 8));
  Arj("a -y -m1 x.arj a.txt b.txt");
  std::string archive = ReadFile(m_root / "x.arj");
  // a.txt's data starts after its header (which ends with the name, a zero comment, CRC, no extension).
  size_t name = archive.find(std::string("a.txt") + '\0');
  ASSERT_NE(name, std::string::npos);
  std::string bad = archive;
  bad[name + 5 + 1 + 1 + 4 + 2 + 4000] ^= 0x10;
  WriteFile(m_root / "bad.arj", bad);

  EXPECT_NE(Extract(m_root / "bad.arj", m_root / "out"), 0);
  EXPECT_FALSE(fs::exists(m_root / "out/a.txt")) << "a damaged member leaves no file under its name";
  EXPECT_EQ(ReadFile(m_root / "out/b.txt"), ReadFile(m_root / "b.txt"));
  EXPECT_TRUE(NoLeftovers(m_root / "out"));
  EXPECT_EQ(Check(m_root / "bad.arj", 0), 1) << "the headers are intact";
  EXPECT_EQ(Check(m_root / "bad.arj", 2), 0) << "the full check decodes";

  // A changed byte in b.txt's header: b is lost, a (before it) still comes.
  bad = archive;
  size_t bName = archive.find(std::string("b.txt") + '\0');
  ASSERT_NE(bName, std::string::npos);
  bad[bName - 10] ^= 0x01;
  WriteFile(m_root / "badheader.arj", bad);
  EXPECT_NE(Extract(m_root / "badheader.arj", m_root / "out2"), 0);
  EXPECT_EQ(ReadFile(m_root / "out2/a.txt"), ReadFile(m_root / "a.txt"));
  EXPECT_FALSE(fs::exists(m_root / "out2/b.txt"));
  EXPECT_EQ(Check(m_root / "badheader.arj", 2), 0);
}

TEST_F(ArjLibrary, GarbledMemberIsAFailureNotGarbage) {
  NeedArj();
  WriteFile(m_root / "secret.txt", Words(20000, 9));
  Arj("a -y -m1 -gpassword x.arj secret.txt");
  EXPECT_NE(Extract(m_root / "x.arj", m_root / "out"), 0);
  EXPECT_FALSE(fs::exists(m_root / "out/secret.txt"));
  EXPECT_EQ(Check(m_root / "x.arj", 2), 0);
}

TEST_F(ArjLibrary, LinksAreNotCreated) {
  NeedArj();
  WriteFile(m_root / "src/file.txt", "data");
  fs::create_symlink("/etc/passwd", m_root / "src/link");
  Arj("a -y -a1 -r x.arj src");
  EXPECT_NE(Extract(m_root / "x.arj", m_root / "out"), 0) << "the refused link is reported";
  EXPECT_EQ(ReadFile(m_root / "out/src/file.txt"), "data");
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_root / "out/src/link")));
}

TEST_F(ArjLibrary, NamesByTheMakersSystem) {
  struct Case {
    const char *raw;
    uint8_t host;
    const char *want;
  } cases[] = {
      {"\x93\xfa\x96\x7b\x8c\xea\\\x95\x5c.txt", 0, "日本語/表.txt"},  // DOS, CP932 with a backslash
      {"\x83\x74\x83\x40\x83\x43\x83\x8b.txt", 11, "ファイル.txt"},    // Win32, CP932
      {"日本語/utf8.txt", 11, "日本語/utf8.txt"},                        // valid UTF-8 stays
      {"unix/名前.txt", 2, "unix/名前.txt"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ArjMember m{cases[i].raw, "content " + std::to_string(i)};
    m.hostOs = cases[i].host;
    if (m.hostOs == 2) {
      m.stamp = 1700000000;
      m.accessMode = 0100644;
    }
    fs::path archive = m_root / ("n" + std::to_string(i) + ".arj");
    WriteFile(archive, MakeStoredArj({m}, cases[i].host));
    fs::path out = m_root / ("out" + std::to_string(i));
    EXPECT_EQ(Extract(archive, out), 0) << "case " << i;
    EXPECT_EQ(ReadFile(out / cases[i].want), "content " + std::to_string(i)) << "case " << i;
  }
}

// Malformed commands are in faults_test.cpp with every other library's; what the check declines is ARJ's own.
TEST_F(ArjLibrary, ChecksDeclineWhatIsNoArjArchive) {
  WriteFile(m_root / "x.arj", MakeStoredArj({{"a.txt", "a"}}));
  WriteFile(m_root / "not.zip", "PK\x03\x04" + RandomBytes(3000, 10));
  WriteFile(m_root / "empty", "");
  for (const char *name : {"not.zip", "empty", "missing", ""}) {
    EXPECT_EQ(Check(m_root / name, 0), 0) << name;
    EXPECT_EQ(Check(m_root / name, 2), 0) << name;
  }
  EXPECT_EQ(Library().check(nullptr, 0), 0);
  EXPECT_EQ(Check(m_root / "x.arj", 0), 1);
  EXPECT_EQ(Library().version(), 100);
  EXPECT_EQ(Library().running(), 0);
}

}  // namespace
