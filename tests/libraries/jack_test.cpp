// Jack32 through its C functions, loaded as the program loads it: files cut and joined again byte for
// byte (sizes at the edges of the plan), the joiner script run with sh, and every way a split or a join
// must fail without leaving pieces or a file under the final name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <string>
#include <vector>

#include "libraries/codecs/jack_piece.h"
#include "tests/libraries/library_test_support.h"
#include "tests/libraries/library_loader.h"

namespace {

using namespace zt::test;

const LibraryFunctions &Library() {
  static const LibraryFunctions lib = LoadLibraryFunctions(ZT_TEST_PROGRAM_DIR "/Jack32.so", "Jack");
  return lib;
}

int Command(const std::string &text) { return static_cast<int16_t>(CallCommand(Library(), text)); }

// As the compression run sends it: "-r -m0 -v:" SIZE " " Q(file) " " Q(folder/). The folder must exist.
int Split(const fs::path &file, const fs::path &folder, const std::string &size, bool joiner = false) {
  return Command(std::string("-r ") + (joiner ? "-m1" : "-m0") + " -v:" + size + " \"" + file.string() + "\" \"" +
                 folder.string() + "/\"");
}

// As the extraction run sends it: "-c " Q(piece) " " Q(folder//).
int Join(const fs::path &piece, const fs::path &folder) {
  return Command("-c \"" + piece.string() + "\" \"" + folder.string() + "//\"");
}

class JackLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().command && Library().version && Library().running) << ZT_TEST_PROGRAM_DIR "/Jack32.so";
    ASSERT_TRUE(m_dir.isValid());
    m_root = m_dir.path().toStdString();
  }
  QTemporaryDir m_dir;
  fs::path m_root;
};

TEST_F(JackLibrary, RoundTripAtThePlanEdges) {
  // 1 KB pieces; the name "f.bin" gives a header of 73 bytes, so 951 payload bytes a piece.
  const size_t sizes[] = {0, 1, 951, 952, 951 * 3, 951 * 3 + 1, 20000};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    fs::path dir = m_root / std::to_string(i);
    std::string bytes = RandomBytes(sizes[i], static_cast<uint32_t>(i));
    WriteFile(dir / "f.bin", bytes);
    fs::create_directories(dir / "pieces");
    ASSERT_EQ(Split(dir / "f.bin", dir / "pieces", "1"), 0) << "case " << i;
    size_t want = sizes[i] == 0 ? 1 : (sizes[i] + 950) / 951;
    auto pieces = Tree(dir / "pieces");
    ASSERT_EQ(pieces.size(), want) << "case " << i << ": pieces, and nothing else";
    size_t n = 0;
    for (const auto &[name, piece] : pieces) {
      ++n;
      EXPECT_EQ(name, zt::codecs::JackPieceName("f.bin", static_cast<uint32_t>(n), 3)) << "case " << i;
      EXPECT_LE(piece.size(), 1024u) << "case " << i << ": SIZE counts the whole piece file";
      EXPECT_EQ(piece.substr(0, 17), "This_Is_Jack_File") << "case " << i;
    }
    // Join from the last piece, the middle one being as good a start as any.
    fs::path from = dir / "pieces" / zt::codecs::JackPieceName("f.bin", static_cast<uint32_t>(want), 3);
    ASSERT_EQ(Join(from, dir / "joined"), 0) << "case " << i;
    EXPECT_EQ(Tree(dir / "joined"), (std::map<std::string, std::string>{{"f.bin", bytes}})) << "case " << i;
  }
}

// The name a set carries comes from its pieces: a newline or another control character in it is written as
// %XX, as every other library writes member names, never into the joined file's name.
TEST_F(JackLibrary, ControlCharactersInTheJoinedNameAreEscaped) {
  WriteFile(m_root / "line\nbreak\x01.bin", "joined");
  fs::create_directories(m_root / "p");
  ASSERT_EQ(Split(m_root / "line\nbreak\x01.bin", m_root / "p", "1"), 0);
  ASSERT_EQ(Join(m_root / "p/line\nbreak\x01.bin.001", m_root / "joined"), 0);
  EXPECT_EQ(Names(m_root / "joined"), (std::vector<std::string>{"line%0Abreak%01.bin"}));
}

TEST_F(JackLibrary, LargePiecesStartTheirPayloadOnAPage) {
  std::string bytes = RandomBytes(600 * 1024, 12);
  WriteFile(m_root / "f.bin", bytes);
  fs::create_directories(m_root / "p");
  ASSERT_EQ(Split(m_root / "f.bin", m_root / "p", "256", true), 0);
  auto pieces = Tree(m_root / "p");
  ASSERT_EQ(pieces.size(), 4u) << "three pieces and the script";
  EXPECT_EQ(pieces["f.bin.001"].size(), 256u * 1024);
  EXPECT_EQ(pieces["f.bin.001"].substr(4096, 100), bytes.substr(0, 100)) << "the payload starts at 4096";
  ASSERT_EQ(Join(m_root / "p/f.bin.002", m_root / "joined"), 0);
  EXPECT_TRUE(ReadFile(m_root / "joined/f.bin") == bytes);
  if (Have("cksum") && Have("tail")) {
    EXPECT_EQ(RunIn(m_root / "p", "sh ./f.bin.join.sh"), 0);
    EXPECT_TRUE(ReadFile(m_root / "p/f.bin") == bytes);
  }
}

TEST_F(JackLibrary, RoundTripAcrossFileSystems) {
  // The kernel copies only within one file system; between two the bytes go through a buffer instead.
  struct stat shm {}, tmp {};
  if (stat("/dev/shm", &shm) != 0 || stat(m_root.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  QTemporaryDir other("/dev/shm/zt-jack-XXXXXX");
  ASSERT_TRUE(other.isValid());
  fs::path away = other.path().toStdString();
  std::string bytes = RandomBytes(3 * 1024 * 1024 + 5, 11);
  WriteFile(away / "f.bin", bytes);
  fs::create_directories(m_root / "p");
  ASSERT_EQ(Split(away / "f.bin", m_root / "p", "1024"), 0);
  EXPECT_EQ(Tree(m_root / "p").size(), 4u);
  ASSERT_EQ(Join(m_root / "p/f.bin.003", away / "joined"), 0);
  EXPECT_TRUE(ReadFile(away / "joined/f.bin") == bytes);
}

TEST_F(JackLibrary, JoinerScriptRebuildsAndChecks) {
  if (!Have("sh") || !Have("cksum") || !Have("tail")) GTEST_SKIP() << "sh, cksum or tail missing";
  std::string bytes = RandomBytes(5000, 1) + Words(6000, 2);
  // A name a shell would misread if it were not quoted.
  const std::string name = "it's $(x) a `b` file.lzh";
  WriteFile(m_root / name, bytes);
  fs::create_directories(m_root / "p");
  ASSERT_EQ(Split(m_root / name, m_root / "p", "4", true), 0);
  fs::path script = m_root / "p" / (name + ".join.sh");
  ASSERT_TRUE(fs::exists(script));
  EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(Tree(m_root / "p").size(), 4u) << "three pieces and the script";

  fs::copy(m_root / "p", m_root / "good");
  EXPECT_EQ(RunIn(m_root, "sh " + Sh("good/" + name + ".join.sh")), 0);
  EXPECT_TRUE(ReadFile(m_root / "good" / name) == bytes);
  EXPECT_NE(RunIn(m_root, "sh " + Sh("good/" + name + ".join.sh")), 0) << "an existing file is not replaced";
  EXPECT_TRUE(ReadFile(m_root / "good" / name) == bytes);

  fs::copy(m_root / "p", m_root / "damaged");
  fs::path second = m_root / "damaged" / (name + ".002");
  std::string piece = ReadFile(second);
  piece[piece.size() / 2] ^= 0x01;
  WriteFile(second, piece);
  EXPECT_NE(RunIn(m_root / "damaged", "sh " + Sh("./" + name + ".join.sh")), 0);
  EXPECT_EQ(RunIn(m_root / "damaged", "sh " + Sh("./" + name + ".join.sh") + " 2>&1 | grep -q 'damaged piece: '"), 0)
      << "the script itself must find the damage";
  EXPECT_FALSE(fs::exists(m_root / "damaged" / name));

  fs::copy(m_root / "p", m_root / "missing");
  fs::remove(m_root / "missing" / (name + ".003"));
  EXPECT_NE(RunIn(m_root / "missing", "sh " + Sh("./" + name + ".join.sh")), 0);
  EXPECT_EQ(RunIn(m_root / "missing", "sh " + Sh("./" + name + ".join.sh") + " 2>&1 | grep -q 'missing piece: '"), 0);
  EXPECT_FALSE(fs::exists(m_root / "missing" / name));
  EXPECT_EQ(Tree(m_root / "missing").size(), 3u) << "no temporary file is left";
}

TEST_F(JackLibrary, SplitFailuresLeaveNoPieces) {
  WriteFile(m_root / "f.bin", RandomBytes(5000, 3));
  WriteFile(m_root / "plain", "not a folder");
  fs::create_directories(m_root / "out");
  struct Case {
    std::string file, folder, size;
  } cases[] = {
      {"f.bin", "out", "0"},      {"f.bin", "out", "-1"},      {"f.bin", "out", "abc"},
      {"f.bin", "out", ""},       {"f.bin", "out", "1.5"},     {"f.bin", "out", "99999999999"},
      {"missing", "out", "1"},    {"out", "out", "1"},         {"f.bin", "plain", "1"},
      {"f.bin", "plain/sub", "1"}, {"f.bin", "nowhere", "1"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NE(Split(m_root / cases[i].file, m_root / cases[i].folder, cases[i].size), 0) << "case " << i;
    EXPECT_TRUE(Names(m_root / "out").empty()) << "case " << i;
  }
  if (geteuid() != 0) {
    fs::create_directories(m_root / "ro");
    fs::permissions(m_root / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_NE(Split(m_root / "f.bin", m_root / "ro", "1"), 0);
    EXPECT_TRUE(Names(m_root / "ro").empty());
  }
  // A name so long that its header leaves no room for payload in 1 KB pieces.
  const std::string longName(1000, 'n');
  WriteFile(m_root / "long" / longName, "x");
  EXPECT_NE(Split(m_root / "long" / longName, m_root / "out", "1"), 0);
  EXPECT_TRUE(Names(m_root / "out").empty());
}

TEST_F(JackLibrary, ExistingPiecesAreKeptUnlessTheAnswerIsYes) {
  WriteFile(m_root / "f.bin", RandomBytes(3000, 4));
  WriteFile(m_root / "out/f.bin.002", "mine");
  EXPECT_NE(Split(m_root / "f.bin", m_root / "out", "1"), 0);
  EXPECT_EQ(Names(m_root / "out"), (std::vector<std::string>{"f.bin.002"})) << "nothing written, mine kept";
  EXPECT_EQ(ReadFile(m_root / "out/f.bin.002"), "mine");
  ScopedAnswers yes(Library(), "yes");
  EXPECT_EQ(Split(m_root / "f.bin", m_root / "out", "1"), 0);
  EXPECT_EQ(Tree(m_root / "out").size(), 4u);
}

TEST_F(JackLibrary, JoinFailuresLeaveNoFile) {
  std::string bytes = RandomBytes(4000, 5);
  WriteFile(m_root / "src/f.bin", bytes);
  fs::create_directories(m_root / "p");
  ASSERT_EQ(Split(m_root / "src/f.bin", m_root / "p", "1"), 0);
  ASSERT_EQ(Tree(m_root / "p").size(), 5u);

  constexpr int kMissing = static_cast<int16_t>(0x8005), kDamaged = static_cast<int16_t>(0x8004);
  struct Case {
    const char *what;
    int result;
    void (*damage)(const fs::path &dir);
  } cases[] = {
      {"missing middle piece", kMissing, [](const fs::path &d) { fs::remove(d / "f.bin.003"); }},
      {"missing last piece", kMissing, [](const fs::path &d) { fs::remove(d / "f.bin.005"); }},
      {"payload byte", kDamaged, [](const fs::path &d) {
         std::string s = ReadFile(d / "f.bin.002");
         s[500] ^= 0x20;
         WriteFile(d / "f.bin.002", s);
       }},
      {"header byte", kDamaged, [](const fs::path &d) {
         std::string s = ReadFile(d / "f.bin.004");
         s[30] ^= 0x20;
         WriteFile(d / "f.bin.004", s);
       }},
      {"cut piece", kDamaged, [](const fs::path &d) {
         std::string s = ReadFile(d / "f.bin.001");
         WriteFile(d / "f.bin.001", s.substr(0, s.size() - 1));
       }},
      {"piece of another split", kDamaged, [](const fs::path &d) {
         // Same name and piece number, other contents.
         WriteFile(d / "other/f.bin", RandomBytes(4000, 99));
         fs::create_directories(d / "other/p");
         EXPECT_EQ(Split(d / "other/f.bin", d / "other/p", "1"), 0);
         fs::copy_file(d / "other/p/f.bin.002", d / "f.bin.002", fs::copy_options::overwrite_existing);
         fs::remove_all(d / "other");
       }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    fs::path dir = m_root / ("case" + std::to_string(i));
    fs::copy(m_root / "p", dir);
    cases[i].damage(dir);
    fs::path out = m_root / ("out" + std::to_string(i));
    EXPECT_EQ(Join(dir / "f.bin.001", out), cases[i].result) << "case " << i << " " << cases[i].what;
    EXPECT_TRUE(Names(out).empty()) << "case " << i << " " << cases[i].what << ": nothing under any name";
    EXPECT_EQ(Names(dir).size(), std::string(cases[i].what).find("missing") == 0 ? 4u : 5u)
        << "case " << i << ": the pieces themselves stay as they were";
  }
  // A piece whose name has lost its number cannot lead to the others.
  fs::copy(m_root / "p", m_root / "renamed");
  fs::rename(m_root / "renamed/f.bin.002", m_root / "renamed/start");
  EXPECT_NE(Join(m_root / "renamed/start", m_root / "outR"), 0);
  EXPECT_FALSE(fs::exists(m_root / "outR/f.bin"));
}

TEST_F(JackLibrary, CancelLeavesNothingBehind) {
  WriteFile(m_root / "f.bin", RandomBytes(300000, 7));
  fs::create_directories(m_root / "p");
  ASSERT_EQ(Split(m_root / "f.bin", m_root / "p", "100"), 0);
  fs::create_directories(m_root / "cut");
  ScopedAnswers cancel(Library(), "cancel-progress");
  EXPECT_EQ(Split(m_root / "f.bin", m_root / "cut", "100", true), static_cast<int16_t>(0x8008));
  EXPECT_TRUE(Names(m_root / "cut").empty());
  EXPECT_EQ(Join(m_root / "p/f.bin.001", m_root / "joined"), static_cast<int16_t>(0x8008));
  EXPECT_TRUE(Names(m_root / "joined").empty());
}

TEST_F(JackLibrary, MalformedCommandsAndTheOtherFunctions) {
  WriteFile(m_root / "f.bin", "abc");
  std::string f = "\"" + (m_root / "f.bin").string() + "\"", o = "\"" + (m_root / "o").string() + "/\"";
  fs::create_directories(m_root / "o");
  const std::string commands[] = {
      "", "-r -m0 -v:1", "-r -m0 -v:1 " + f, "-r -m2 -v:1 " + f + " " + o, "-m0 -v:1 " + f + " " + o,
      "-r -m0 -v:1 -v:2 " + f + " " + o, "-c " + f, "-c -r " + f + " " + o, "x -c " + f + " " + o,
      "-r -m0 -v:1 " + f + " " + o.substr(0, o.size() - 1), "-c " + f + " " + o,  // not a piece
  };
  for (size_t i = 0; i < std::size(commands); ++i) {
    int r = Command(commands[i]);
    EXPECT_NE(r, 0) << "case " << i;
    EXPECT_NE(r, -1) << "case " << i << ": a failure must not read as busy";
  }
  std::vector<char> output(65535, '\0');
  EXPECT_NE(Library().command(0, nullptr, output.data(), 65535), 0);
  EXPECT_TRUE(Names(m_root / "o").empty());
  EXPECT_EQ(Library().version(), 100);
  EXPECT_EQ(Library().running(), 0);
  EXPECT_EQ(dlsym(Library().handle, "JackCheckArchive"), nullptr) << "Jack32 has no check function";
}

}  // namespace
