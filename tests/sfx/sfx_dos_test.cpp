// The made DOS self-extracting programs run under dosbox: the tree they unpack unattended ("/AUTO OUT"),
// byte for byte, from archives of jlha and of our own packer at every header level and method; damage,
// names that leave the folder or that DOS cannot hold, and existing files give their exit codes and leave no
// wrong file behind; the asking form answers from a redirected input.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cctype>
#include <cstdlib>
#include <string>

#include "libraries/codecs/cp932_names.h"
#include "libraries/sfx/sfx_maker.h"
#include "tests/codecs/test_support.h"
#include "tests/sfx/sfx_test_support.h"

namespace {

using namespace zt::test;

enum Exit { kDone = 0, kUsage = 1, kDamaged = 2, kRefused = 3, kKept = 4 };

// Runs command (a DOS command line, its output redirected as the command says) in dosbox with folder as
// drive C:, and returns the errorlevel it left; -1 when dosbox did not run or did not record it.
int RunUnderDosbox(const fs::path &folder, const std::string &command) {
  std::string batch = "@echo off\r\n" + command + "\r\n";
  // "if errorlevel N" holds for N and above: the first match from the top is the exit code
  for (int i = 9; i >= 1; --i)
    batch += "if errorlevel " + std::to_string(i) + " goto e" + std::to_string(i) + "\r\n";
  batch += "echo 0 > RC.TXT\r\ngoto end\r\n";
  for (int i = 9; i >= 1; --i)
    batch += ":e" + std::to_string(i) + "\r\necho " + std::to_string(i) + " > RC.TXT\r\ngoto end\r\n";
  batch += ":end\r\nexit\r\n";
  WriteFile(folder / "RUN.BAT", batch);
  fs::path home = folder.parent_path() / "dosbox-home";
  fs::create_directories(home);
  WriteFile(home / "dosbox.conf",
            "[sdl]\nfullscreen=false\n[dosbox]\nmemsize=16\n[cpu]\ncore=dynamic\ncycles=max\n"
            "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n[midi]\nmpu401=none\nmididevice=none\n"
            "[dos]\nkeyboardlayout=none\n");
  fs::remove(folder / "RC.TXT");
  // no screen and no sound; a home of its own, so that dosbox keeps its files out of the user's
  std::string line = "HOME='" + home.string() + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox -conf '" +
                     (home / "dosbox.conf").string() + "' -c 'mount c \"" + folder.string() +
                     "\"' -c c: -c RUN.BAT >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) return -1;
  std::string rc = ReadFile(folder / "RC.TXT");
  return rc.empty() ? -1 : std::atoi(rc.c_str());
}

std::string DosboxMissing() {
  if (!Have("dosbox")) return "dosbox is not installed (scripts/setup.sh --tests installs it)";
  return {};
}

// A tree with the names DOS holds: a text over many blocks (matches up to the largest windows), random
// bytes, runs, an empty file, a folder two deep. Upper-case, as DOS writes names.
std::map<std::string, std::string> DosTree(const fs::path &root) {
  std::map<std::string, std::string> tree = {
      {"WORDS.TXT", Words(400000, 21)},
      {"BIN/RANDOM.DAT", RandomBytes(70000, 22)},
      {"BIN/ZEROS", std::string(150000, '\0')},
      {"BIN/DEEP/EMPTY", ""},
      {"README", "a short one\r\n"},
  };
  for (const auto &[name, bytes] : tree) WriteFile(root / name, bytes);
  return tree;
}

// The DOS program for archive, made by our library into root ("s -x1" with the folder): root/NAME.exe.
bool MakeProgram(const fs::path &archive, const fs::path &root, std::string *out = nullptr) {
  const LibraryFunctions &lib = Library("Unlha32.so", "Unlha");
  if (!lib.command) return false;
  return CallCommand(lib, "s -x1 " + Q(archive.string()) + " " + Q(root.string() + "/"), out) == 0;
}

struct Row {
  const char *name;
  const char *tool;  // the command that makes the archive in src/, "ours" for our packer, "stored" by hand
};
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

const Row kRows[] = {
    {"ours", "ours"},
    {"stored_lh0", "stored"},
    {"level0_lh5", "jlha a0o5 ../~zt.tmp WORDS.TXT BIN README"},
    {"level1_lh6", "jlha a1o6 ../~zt.tmp WORDS.TXT BIN README"},
    {"level2_lh7", "jlha a2o7 ../~zt.tmp WORDS.TXT BIN README"},
    {"level2_lh5", "jlha a2o5 ../~zt.tmp WORDS.TXT BIN README"},
};

class DosProgram : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    std::string missing = DosboxMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_NE(Library("Unlha32.so", "Unlha").command, nullptr);
  }

  // root/~zt.tmp from the row's tool, and root/box/P.EXE made from it; the tree it must unpack.
  bool Make(const Row &row) {
    want = DosTree(root / "src");
    std::string tool = row.tool;
    if (tool == "ours") {
      // the compression run's archive step: a response file of the items, relative to the current folder
      fs::path response = root / "zemtropa.tmp";
      WriteFile(response, "a -x1 -r2\r\n" + Q(archive.string()) + "\r\n\"WORDS.TXT\"\r\n\"BIN/*.*\"\r\n\"README\"\r\n");
      fs::path previous = fs::current_path();
      fs::current_path(root / "src");
      int rc = CallCommand(Library("Unlha32.so", "Unlha"), Q("@" + response.string()));
      fs::current_path(previous);
      fs::remove(response);
      if (rc != 0) return false;
    } else if (tool == "stored") {
      std::vector<std::pair<std::string, std::string>> members;
      for (const auto &[name, bytes] : want) {
        std::string dos = name;
        for (char &c : dos) c = c == '/' ? '\\' : c;
        members.emplace_back(dos, bytes);
      }
      WriteFile(archive, StoredLzh(members));
    } else {
      if (!Have("jlha")) {
        skipReason = "jlha is not installed";
        return false;
      }
      if (RunIn(root / "src", tool + " >/dev/null") != 0) return false;
    }
    std::string out;
    if (!MakeProgram(archive, root, &out)) {
      ADD_FAILURE() << out;
      return false;
    }
    fs::create_directories(root / "box");
    fs::copy_file(root / "~zt.exe", root / "box/P.EXE");
    return true;
  }

  QTemporaryDir dir;
  fs::path root{dir.path().toStdString()};
  fs::path archive = root / "~zt.tmp";
  std::map<std::string, std::string> want;
  std::string skipReason;
};

TEST_P(DosProgram, UnpacksTheTreeByteForByteAndStaysAnArchive) {
  bool made = Make(GetParam());
  if (!skipReason.empty()) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(made);
  EXPECT_EQ(RunUnderDosbox(root / "box", "P.EXE /AUTO OUT"), kDone);
  EXPECT_EQ(TreeDifference(Files(root / "box/OUT"), want), "");
  EXPECT_EQ(Leftovers(root / "box"), 0);

  // still an archive: our reader, and the independent ones
  fs::path program = root / "~zt.exe";
  const LibraryFunctions &lib = Library("Unlha32.so", "Unlha");
  EXPECT_NE(lib.check(program.c_str(), 2), 0);
  fs::path ours = root / "ours";
  ASSERT_EQ(CallCommand(lib, "x " + Q(program.string()) + " " + Q(ours.string() + "/")), 0);
  EXPECT_EQ(Files(ours).size(), want.size());
  if (Have("lhasa")) {
    EXPECT_EQ(RunIn(root, "lhasa t ~zt.exe >/dev/null"), 0) << "lhasa must test the archive";
  }
  if (Have("bsdtar")) {
    EXPECT_EQ(RunIn(root, "bsdtar -tf ~zt.exe >/dev/null"), 0) << "bsdtar must list the archive";
  }
}

// One changed byte inside the largest member's data: exit 2, that member missing, the others whole.
TEST_P(DosProgram, AChangedByteFails) {
  bool made = Make(GetParam());
  if (!skipReason.empty()) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(made);
  std::string program = ReadFile(root / "box/P.EXE");
  size_t archiveAt = zt::sfx::DosStub().size();
  ASSERT_EQ(program.size(), archiveAt + ReadFile(archive).size());
  std::string bytes = ReadFile(archive);
  for (char &c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // jlha writes words.txt
  size_t words = bytes.find("WORDS.TXT");
  ASSERT_NE(words, std::string::npos);
  size_t at = archiveAt + words + 2000;  // well past the header, inside the data
  program[at] = static_cast<char>(program[at] ^ 0x21);
  WriteFile(root / "box/P.EXE", program);
  EXPECT_EQ(RunUnderDosbox(root / "box", "P.EXE /AUTO OUT"), kDamaged);
  std::map<std::string, std::string> got = Files(root / "box/OUT");
  EXPECT_EQ(got.count("WORDS.TXT"), 0u) << "the damaged member is not left under its name";
  for (const auto &[name, data] : got) EXPECT_EQ(data, want[name]) << name << ": a wrong file was left";
  EXPECT_EQ(got.size(), want.size() - 1);
  EXPECT_EQ(Leftovers(root / "box"), 0);
}

std::string RowName(const testing::TestParamInfo<Row> &info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Archives, DosProgram, testing::ValuesIn(kRows), RowName);

class DosUnattended : public testing::Test {
 protected:
  void SetUp() override {
    std::string missing = DosboxMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    fs::create_directories(box);
  }
  // box/P.EXE: the DOS program followed by a stored archive of members, put together here so that the
  // program meets names our library would never let into it.
  void Program(const std::vector<std::pair<std::string, std::string>> &members) {
    auto stub = zt::sfx::DosStub();
    WriteFile(box / "P.EXE", std::string(reinterpret_cast<const char *>(stub.data()), stub.size()) + StoredLzh(members));
  }
  QTemporaryDir dir;
  fs::path root{dir.path().toStdString()};
  fs::path box = root / "box";
};

// Names that leave the folder or that DOS cannot hold are refused one by one; the others unpack. The code
// page 932 names: five 表 (0x95 0x5C each) are a 10-byte name, too long for 8.3, and a first byte without
// its second is no character.
TEST_F(DosUnattended, HostileNamesAreRefusedAndNothingLeavesTheFolder) {
  Program({{"OK.TXT", "fine\n"},
           {"..\\ESC1.TXT", "x"},
           {"../ESC2.TXT", "x"},
           {"SUB\\..\\..\\ESC3.TXT", "x"},
           {"\\ROOT.TXT", "x"},
           {"C:DRIVE.TXT", "x"},
           {"CON.TXT", "x"},
           {"NUL", "x"},
           {"COM1.LOG", "x"},
           {"A|B.TXT", "x"},
           {"A B.TXT", "x"},
           {"LONGNAME9.TXT", "x"},
           {"A.TEXT", "x"},
           {"A.B.C", "x"},
           {"TRAIL.", "x"},
           {".HIDDEN", "x"},
           {"\x95\x5C\x95\x5C\x95\x5C\x95\x5C\x95\x5C.TXT", "x"},
           {"ABC\x81", "x"},
           {"AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH\\I.TXT", "x"},  // over DOS's 80
           {"DEEP/OK2.TXT", "fine too\n"},
           {"lower.txt", "small\n"}});
  EXPECT_EQ(RunUnderDosbox(box, "P.EXE /AUTO OUT"), kRefused);
  std::map<std::string, std::string> got = Files(box);
  got.erase("P.EXE");
  got.erase("RUN.BAT");
  got.erase("RC.TXT");
  EXPECT_EQ(got, (std::map<std::string, std::string>{
                     {"OUT/OK.TXT", "fine\n"}, {"OUT/DEEP/OK2.TXT", "fine too\n"}, {"OUT/LOWER.TXT", "small\n"}}));
  EXPECT_FALSE(fs::exists(root / "ESC1.TXT") || fs::exists(root / "ESC3.TXT"));
  // a refused name makes no folder on the way either
  EXPECT_FALSE(fs::exists(box / "OUT/SUB") || fs::exists(box / "OUT/AAAAAAAA"));
}

// A表.TXT (0x95 0x5C) is a good DOS name: the program must not take its second byte for a separator (it
// would refuse "A\x95" with exit code 3). dosbox itself creates no name with bytes above 0x7F, so there the
// rename at the end fails (5), and the temporary file is gone.
TEST_F(DosUnattended, ACodePage932NameWithA5CSecondByteIsNotSplit) {
  Program({{"A\x95\x5C.TXT", "hyou\n"}});
  EXPECT_EQ(RunUnderDosbox(box, "P.EXE /AUTO OUT"), 5);
  EXPECT_EQ(Leftovers(box), 0);
  EXPECT_TRUE(Files(box / "OUT").empty());
}

// Links are refused (DOS has none): one written as a folder entry with a link mode, one as a file whose data
// is the target. The plain member beside them unpacks.
TEST_F(DosUnattended, LinksAreRefused) {
  auto stub = zt::sfx::DosStub();
  WriteFile(box / "P.EXE", std::string(reinterpret_cast<const char *>(stub.data()), stub.size()) +
                               Level2Member("OK.TXT", "fine\n", "-lh0-") + Level2Member("LINK1", "", "-lhd-", 0120777) +
                               Level2Member("LINK2", "/etc/passwd", "-lh0-", 0120777) + std::string(1, '\0'));
  EXPECT_EQ(RunUnderDosbox(box, "P.EXE /AUTO OUT"), kRefused);
  EXPECT_EQ(Files(box / "OUT"), (std::map<std::string, std::string>{{"OK.TXT", "fine\n"}}));
  EXPECT_FALSE(fs::exists(box / "OUT/LINK1"));
}

TEST_F(DosUnattended, ExistingFilesAreNeverReplaced) {
  Program({{"A.TXT", "new a\n"}, {"B.TXT", "new b\n"}});
  WriteFile(box / "OUT/A.TXT", "the user's a\n");
  EXPECT_EQ(RunUnderDosbox(box, "P.EXE /AUTO OUT"), kKept);
  EXPECT_EQ(Files(box / "OUT"), (std::map<std::string, std::string>{{"A.TXT", "the user's a\n"}, {"B.TXT", "new b\n"}}));
  EXPECT_EQ(Leftovers(box), 0);
}

TEST_F(DosUnattended, AWrongCommandLineOrAMissingArchiveFails) {
  Program({{"A.TXT", "a"}});
  EXPECT_EQ(RunUnderDosbox(box, "P.EXE /AUTO"), kUsage);
  EXPECT_EQ(RunUnderDosbox(box, "P.EXE /AUTO X EXTRA"), kUsage);
  EXPECT_EQ(RunUnderDosbox(box, "P.EXE /WHAT"), kUsage);
  // the program alone, its archive cut off
  auto stub = zt::sfx::DosStub();
  WriteFile(box / "P.EXE", std::string(reinterpret_cast<const char *>(stub.data()), stub.size()));
  EXPECT_EQ(RunUnderDosbox(box, "P.EXE /AUTO Y"), kDamaged);
  EXPECT_FALSE(fs::exists(box / "Y") && !fs::is_empty(box / "Y"));
}

// -lh4- (a 4 KiB window): no tool here writes it, but an -lh5- stream of a text under 4 KiB is one (the
// same codes, distances and distance-code count), so jlha's member relabelled serves, as lhasa confirms.
TEST_F(DosUnattended, UnpacksLh4) {
  if (!Have("jlha")) GTEST_SKIP() << "jlha is not installed";
  std::string text = Words(3900, 31);
  WriteFile(root / "src/SMALL.TXT", text);
  ASSERT_EQ(RunIn(root / "src", "jlha a0o5 ../small.lzh SMALL.TXT >/dev/null"), 0);
  std::string archive = ReadFile(root / "small.lzh");
  ASSERT_EQ(archive.substr(2, 5), "-lh5-");
  archive[5] = '4';
  unsigned sum = 0;
  for (size_t i = 2; i < 2u + static_cast<unsigned char>(archive[0]); ++i) sum += static_cast<unsigned char>(archive[i]);
  archive[1] = static_cast<char>(sum & 0xFF);
  WriteFile(root / "~zt.tmp", archive);
  if (Have("lhasa")) {
    ASSERT_EQ(RunIn(root, "lhasa v ~zt.tmp | grep -q -- -lh4- && lhasa t ~zt.tmp >/dev/null"), 0)
        << "the relabelled member must be a sound -lh4- member";
  }
  std::string out;
  ASSERT_TRUE(MakeProgram(root / "~zt.tmp", root, &out)) << out;
  fs::copy_file(root / "~zt.exe", box / "P.EXE", fs::copy_options::overwrite_existing);
  EXPECT_EQ(RunUnderDosbox(box, "P.EXE /AUTO OUT"), kDone);
  EXPECT_EQ(ReadFile(box / "OUT/SMALL.TXT"), text);
}

std::string Cp932(const char *utf8) { return zt::codecs::Utf8ToCp932Exact(utf8).value_or("?"); }

// Without /AUTO the program lists what it holds and where it unpacks, and asks: first whether to unpack,
// then for each existing file. Answers come from a redirected input; its end counts as "N".
TEST_F(DosUnattended, TheAskingFormListsAsksAndReports) {
  Program({{"A.TXT", "new a\n"}, {"B.TXT", "new b\n"}, {"C.TXT", "new c\n"}});
  struct Case {
    const char *keys;
    int exit;
    const char *a, *c;  // A.TXT and C.TXT afterwards ("" when missing)
  };
  const Case cases[] = {
      {"YYN", kKept, "new a\n", "the user's c\n"},  // unpack, replace A, keep C
      {"yA", kDone, "new a\n", "new c\n"},         // unpack, replace all
      {"Y", kKept, "the user's a\n", "the user's c\n"},  // the input ends: nothing replaced
      {"N", 6, "the user's a\n", "the user's c\n"},      // not unpacked at all
  };
  for (const Case &c : cases) {
    fs::remove_all(box / "OUT");
    WriteFile(box / "OUT/A.TXT", "the user's a\n");
    WriteFile(box / "OUT/C.TXT", "the user's c\n");
    WriteFile(box / "KEYS.TXT", c.keys);
    EXPECT_EQ(RunUnderDosbox(box, "P.EXE OUT < KEYS.TXT > SAID.TXT"), c.exit) << c.keys;
    EXPECT_EQ(ReadFile(box / "OUT/A.TXT"), c.a) << c.keys;
    EXPECT_EQ(ReadFile(box / "OUT/C.TXT"), c.c) << c.keys;
    EXPECT_EQ(ReadFile(box / "OUT/B.TXT"), std::string(c.exit == 6 ? "" : "new b\n")) << c.keys;
    std::string said = ReadFile(box / "SAID.TXT");
    for (const char *text : {"A.TXT", "B.TXT", "C.TXT", "展開先: OUT", "展開しますか? (Y/N)"})
      EXPECT_NE(said.find(Cp932(text)), std::string::npos) << c.keys << ": " << text << " in the listing";
    if (c.exit != 6) {
      EXPECT_NE(said.find(Cp932("A.TXT は既にあります。上書きしますか?")), std::string::npos) << c.keys;
      EXPECT_NE(said.find(Cp932("個のファイルを展開しました。")), std::string::npos) << c.keys;
    }
    EXPECT_EQ(Leftovers(box), 0);
  }
  // no folder: the current one
  fs::remove_all(box / "OUT");
  WriteFile(box / "KEYS.TXT", "Y");
  EXPECT_EQ(RunUnderDosbox(box, "P.EXE < KEYS.TXT > SAID.TXT"), kDone);
  EXPECT_EQ(ReadFile(box / "B.TXT"), "new b\n");
  EXPECT_NE(ReadFile(box / "SAID.TXT").find(Cp932("展開先: カレントフォルダ")), std::string::npos);
}

}  // namespace
