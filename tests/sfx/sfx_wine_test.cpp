// The made self-extracting programs run under wine, unattended ("/auto FOLDER"): the tree they unpack,
// byte for byte and with Japanese names, for archives of the independent tools and of other people's;
// damage, names that would leave the folder, and existing files give a non-zero exit and leave no wrong
// file behind.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

#include "tests/codecs/test_support.h"
#include "tests/sfx/sfx_test_support.h"

namespace {

using namespace zt::test;

enum Exit { kDone = 0, kUsage = 1, kDamaged = 2, kRefused = 3, kKept = 4 };

struct Row {
  const char *name;
  const char *kind;     // "lzh" or "cab"
  const char *tool;     // the command that makes the archive in src/ ("" for a fixture)
  const char *fixture;  // tests/data file, compared with what the tool named in oracle unpacks
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

// The archives made here first (by our own packers: "ours", as the compression run makes them; then by the
// independent tools), then other people's.
const Row kRows[] = {
    {"lzh_ours", "lzh", "ours", ""},
    {"cab_ours", "cab", "ours", ""},
    {"lzh_level0_lh5", "lzh", "jlha a0o5y ../archive words.txt bin 日本語", ""},
    {"lzh_level1_lh6", "lzh", "jlha a1o6y ../archive words.txt bin 日本語", ""},
    {"lzh_level2_lh7", "lzh", "jlha a2o7y ../archive words.txt bin 日本語", ""},
    {"cab_mszip", "cab", "gcab -c -z ../archive words.txt bin 日本語", ""},
    {"cab_stored", "cab", "gcab -c ../archive words.txt bin 日本語", ""},
    {"lzh_cp932_names", "lzh", "", "libraries/lha_filename_cp932.lzh"},
    {"lzh_utf16_names", "lzh", "", "libraries/lha_filename_utf16.lzh"},
};
constexpr size_t kMadeRows = 7;

class SfxUnderWine : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    std::string missing = WineMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // Makes the archive and the program root/prog.exe from it with our library; the tree it must unpack.
  bool Make(const Row &row, std::map<std::string, std::string> &want) {
    fs::path archive = root / (std::string("prog.") + (std::string(row.kind) == "lzh" ? "tmp" : "cab"));
    if (std::string(row.tool) == "ours") {
      want = SampleTree(root / "src");
      if (!PackWithOurLibrary(row, archive)) return false;
    } else if (*row.tool) {
      std::string tool = std::string(row.tool).substr(0, std::string(row.tool).find(' '));
      if (!Have(tool.c_str())) {
        skipReason = tool + " is not installed";
        return false;
      }
      want = SampleTree(root / "src");
      std::string command = std::string(row.tool);
      command.replace(command.find("../archive"), 10, "../" + archive.filename().string());
      if (RunIn(root / "src", command) != 0) return false;
    } else {
      fs::path source = std::string(ZT_TEST_DATA) + "/" + row.fixture;
      fs::copy_file(source, archive);
      fs::path oracle = root / "oracle";
      fs::create_directories(oracle);
      std::string unpack = std::string(row.kind) == "lzh"
                               ? "LC_ALL=C.UTF-8 bsdtar --options hdrcharset=CP932 -xf '" + source.string() + "'"
                               : "cabextract -q '" + source.string() + "'";
      if (RunIn(oracle, unpack) != 0) return false;
      want = Files(oracle);
    }
    const LibraryFunctions &lib = std::string(row.kind) == "lzh" ? Library("Unlha32.so", "Unlha") : Library("Cab32.so", "Cab");
    if (!lib.command) return false;
    std::string command = std::string(row.kind) == "lzh" ? "s -x1 " + Q(archive.string()) + " -gw"
                                                         : "-f -w " + Q(archive.string());
    return CallCommand(lib, command) == 0 && fs::exists(root / "prog.exe");
  }

  // The compression run's archive step: a response file of the items relative to their folder, which is
  // the current one for the call ("a -x1 -r2" and the archive first for LZH).
  bool PackWithOurLibrary(const Row &row, const fs::path &archive) {
    bool lzh = std::string(row.kind) == "lzh";
    fs::path response = root / "zemtropa.tmp";
    std::string items = "\"words.txt\"\r\n\"bin/*.*\"\r\n\"日本語/*.*\"\r\n";
    WriteFile(response, lzh ? "a -x1 -r2\r\n" + Q(archive.string()) + "\r\n" + items : items);
    fs::path previous = fs::current_path();
    fs::current_path(root / "src");
    int rc = lzh ? CallCommand(Library("Unlha32.so", "Unlha"), Q("@" + response.string()))
                 : CallCommand(Library("Cab32.so", "Cab"), "-a -r " + Q(archive.string()) + " " + Q("@" + response.string()));
    fs::current_path(previous);
    fs::remove(response);
    return rc == 0;
  }

  QTemporaryDir dir;
  fs::path root{dir.path().toStdString()};
  std::string skipReason;
};

TEST_P(SfxUnderWine, UnpacksTheTreeByteForByte) {
  std::map<std::string, std::string> want;
  bool made = Make(GetParam(), want);
  if (!skipReason.empty()) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(made);
  std::string err;
  EXPECT_EQ(RunUnderWine(root / "prog.exe", {"/auto", WinePath(root / "out")}, &err), kDone) << err;
  EXPECT_EQ(TreeDifference(Files(root / "out"), want), "");
  EXPECT_EQ(Leftovers(root / "out"), 0);
}

// One changed byte in the archive part: a non-zero exit, and the damaged member is not left under its name.
class SfxDamagedUnderWine : public SfxUnderWine {};

TEST_P(SfxDamagedUnderWine, AChangedByteFails) {
  std::map<std::string, std::string> want;
  bool made = Make(GetParam(), want);
  if (!skipReason.empty()) GTEST_SKIP() << skipReason;
  ASSERT_TRUE(made);
  std::string program = ReadFile(root / "prog.exe");
  std::string stubEnd = ReadFile(root / (std::string("prog.") + (std::string(GetParam().kind) == "lzh" ? "tmp" : "cab")));
  size_t archiveAt = program.size() - stubEnd.size();
  // inside words.txt's data, the largest member, well after its header
  size_t at = archiveAt + (program.size() - archiveAt) / 3;
  program[at] = static_cast<char>(program[at] ^ 0x21);
  WriteFile(root / "bad.exe", program);
  std::string err;
  int rc = RunUnderWine(root / "bad.exe", {"/auto", WinePath(root / "out")}, &err);
  EXPECT_EQ(rc, kDamaged) << err;
  std::map<std::string, std::string> got = Files(root / "out");
  for (const auto &[name, bytes] : got) EXPECT_EQ(bytes, want[name]) << name << ": a wrong file was left";
  EXPECT_LT(got.size(), want.size()) << "the damaged member must be missing";
  EXPECT_EQ(Leftovers(root / "out"), 0);
}

std::string RowName(const testing::TestParamInfo<Row> &info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Archives, SfxUnderWine, testing::ValuesIn(kRows), RowName);
// The archives made here: large enough to damage in the middle of a member.
INSTANTIATE_TEST_SUITE_P(Archives, SfxDamagedUnderWine, testing::ValuesIn(kRows, kRows + kMadeRows), RowName);

class SfxUnattended : public testing::Test {
 protected:
  void SetUp() override {
    std::string missing = WineMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_NE(Library("Unlha32.so", "Unlha").command, nullptr);
  }
  // The program root/name.exe made from a stored LZH of the given members.
  fs::path Program(const std::string &name, const std::vector<std::pair<std::string, std::string>> &members,
                   const char *form = " -gw") {
    fs::path archive = root / (name + ".tmp");
    WriteFile(archive, StoredLzh(members));
    EXPECT_EQ(CallCommand(Library("Unlha32.so", "Unlha"), "s -x1 " + Q(archive.string()) + form), 0);
    return root / (name + ".exe");
  }
  QTemporaryDir dir;
  fs::path root{dir.path().toStdString()};
};

// Names that leave the folder or that Windows cannot hold are refused one by one; the others unpack.
TEST_F(SfxUnattended, HostileNamesAreRefusedAndNothingLeavesTheFolder) {
  fs::path program = Program("hostile", {{"ok.txt", "fine\n"},
                                         {"..\\escape1.txt", "x"},
                                         {"../escape2.txt", "x"},
                                         {"sub/../../escape3.txt", "x"},
                                         {"\\rooted.txt", "x"},
                                         {"C:drive.txt", "x"},
                                         {"con.txt", "x"},
                                         {"a|b.txt", "x"},
                                         {"deep/ok2.txt", "fine too\n"}});
  fs::path out = root / "box/out";
  std::string err;
  EXPECT_EQ(RunUnderWine(program, {"/auto", WinePath(out)}, &err), kRefused) << err;
  EXPECT_EQ(Files(root / "box"), (std::map<std::string, std::string>{{"out/ok.txt", "fine\n"}, {"out/deep/ok2.txt", "fine too\n"}}));
  EXPECT_FALSE(fs::exists("/escape1.txt") || fs::exists("/rooted.txt"));
  EXPECT_NE(err.find("escape"), std::string::npos) << "the refusals are reported: " << err;
}

TEST_F(SfxUnattended, ExistingFilesAreNeverReplaced) {
  fs::path program = Program("keep", {{"a.txt", "new a\n"}, {"b.txt", "new b\n"}}, " -gw3");
  fs::path out = root / "out";
  WriteFile(out / "a.txt", "the user's a\n");
  std::string err;
  EXPECT_EQ(RunUnderWine(program, {"/auto", WinePath(out)}, &err), kKept) << err;
  EXPECT_EQ(Files(out), (std::map<std::string, std::string>{{"a.txt", "the user's a\n"}, {"b.txt", "new b\n"}}));
  EXPECT_EQ(Leftovers(out), 0);
}

TEST_F(SfxUnattended, AWrongCommandLineOrAMissingArchiveFails) {
  fs::path program = Program("usage", {{"a.txt", "a"}});
  EXPECT_EQ(RunUnderWine(program, {"/auto"}), kUsage);
  EXPECT_EQ(RunUnderWine(program, {"/auto", WinePath(root / "x"), "extra"}), kUsage);
  // the program alone, its archive cut off
  std::string bytes = ReadFile(program);
  std::string archive = ReadFile(root / "usage.tmp");
  WriteFile(root / "bare.exe", bytes.substr(0, bytes.size() - archive.size()));
  EXPECT_EQ(RunUnderWine(root / "bare.exe", {"/auto", WinePath(root / "y")}), kDamaged);
  EXPECT_FALSE(fs::exists(root / "y") && !fs::is_empty(root / "y"));
}

}  // namespace
