// Cab32 through its C functions, loaded from the program folder as the program loads it. Cabinets come from
// ../shared/testdata (Microsoft's tools), from gcab and libgcab at run time, and from those with one byte
// changed; results are compared byte for byte with what 7zz or cabextract unpacks.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/libraries/make_cabinet.h"
#include "tests/codecs/test_support.h"
#include "tests/libraries/library_loader.h"

namespace fs = std::filesystem;

namespace {

using zt::test::Have;
using zt::test::RandomBytes;
using zt::test::ReadFile;
using zt::test::Tree;
using zt::test::WriteFile;

const zt::test::LibraryFunctions &Library() {
  static const zt::test::LibraryFunctions lib = zt::test::LoadLibraryFunctions(ZT_TEST_PROGRAM_DIR "/Cab32.so", "Cab");
  return lib;
}

// Runs the command as the program sends it: -x "archive" "folder/", with the 65 535-byte buffer.
int Extract(const std::string &archive, const std::string &folder) {
  return static_cast<int16_t>(zt::test::CallCommand(Library(), "-x \"" + archive + "\" \"" + folder + "/\""));
}

int Check(const std::string &path, int mode) { return Library().check(path.c_str(), mode) & 0xFFFF; }

bool RunTool(const QString &program, const QStringList &args, const QString &workDir = {}) {
  QProcess p;
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  p.start(program, args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

fs::path TestData(const std::string &name) { return fs::path(ZT_TEST_DATA_DIR "/../cab") / name; }

std::string Text(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  static const char *words[] = {"圧縮 ", "cabinet ", "folder ", "解凍 ", "data\n", "表 "};
  std::string s;
  while (s.size() < n) s += words[rng() % 6];
  return s;
}

class CabLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Library().command, nullptr) << "Cab32.so must load from " << ZT_TEST_PROGRAM_DIR "/Cab32.so";
    ASSERT_TRUE(m_dir.isValid());
  }
  fs::path dir() const { return fs::path(m_dir.path().toStdString()); }
  QTemporaryDir m_dir;
};

TEST_F(CabLibrary, ReportsVersionAndIdle) {
  ASSERT_NE(Library().version, nullptr);
  ASSERT_NE(Library().running, nullptr);
  EXPECT_GT(Library().version(), 0) << "a version of 0 reads as a missing library";
  EXPECT_EQ(Library().running(), 0);
}

// Microsoft's cabinets of every method here unpack exactly as 7-Zip unpacks them, with their times.
TEST_F(CabLibrary, UnpacksMicrosoftCabinetsLike7zip) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  const char *cases[] = {"cab_1.cab", "cab_2.cab", "cab_3.cab", "cab_lzx_e8.cab"};  // none, MSZIP, LZX, LZX E8
  for (size_t i = 0; i < std::size(cases); ++i) {
    fs::path ours = dir() / ("ours" + std::to_string(i)), ref = dir() / ("ref" + std::to_string(i));
    ASSERT_TRUE(RunTool("7zz", {"x", "-y", "-bso0", QString::fromStdString("-o" + ref.string()),
                            QString::fromStdString(TestData(cases[i]).string())}))
        << "case " << i;
    EXPECT_EQ(Extract(TestData(cases[i]).string(), ours.string()), 0) << "case " << i << " " << cases[i];
    auto want = Tree(ref);
    EXPECT_FALSE(want.empty()) << "case " << i;
    EXPECT_EQ(Tree(ours), want) << "case " << i << " " << cases[i];
  }
  // cab_1.cab: dir1\file1 was stored on 2010-12-17 20:42:12 local time.
  std::tm tm{};
  tm.tm_year = 110, tm.tm_mon = 11, tm.tm_mday = 17, tm.tm_hour = 20, tm.tm_min = 42, tm.tm_sec = 12;
  tm.tm_isdst = -1;
  struct stat st {};
  ASSERT_EQ(stat((dir() / "ours0/dir1/file1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, std::mktime(&tm)) << "the member's time must be kept";
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask) << "ordinary permissions";
}

// Names from Japanese Windows are CP932 with '\' separators; 表 is 0x95 0x5C, so a split before converting
// would cut it in two (cabextract does).
TEST_F(CabLibrary, ConvertsCp932NamesBeforeSplittingFolders) {
  fs::path out = dir() / "out";
  ASSERT_EQ(Extract(TestData("cab_filename_cp932.cab").string(), out.string()), 0);
  auto files = Tree(out);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files.count("表だよ/漢字.txt")) << "CP932 folder and file names must come out in UTF-8";
  EXPECT_TRUE(files.count("表だよ/一覧表.txt"));
  if (Have("7zz")) {
    // 7-Zip keeps the raw bytes; its contents (not its names) are the reference.
    QProcess p;
    p.start("7zz", {"e", "-so", QString::fromStdString(TestData("cab_filename_cp932.cab").string())});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(files["表だよ/漢字.txt"] + files["表だよ/一覧表.txt"], p.readAllStandardOutput().toStdString());
  }
}

// Cabinets made at run time with the gcab tool, stored and MSZIP, UTF-8 names with the cabinet's flag.
TEST_F(CabLibrary, UnpacksGcabCabinetsLikeCabextract) {
  if (!Have("gcab") || !Have("cabextract")) GTEST_SKIP() << "gcab or cabextract is not installed";
  fs::path src = dir() / "src";
  WriteFile(src / "random.bin", RandomBytes(300000, 1));
  WriteFile(src / "文書/報告書.txt", Text(200000, 2));
  WriteFile(src / "文書/表/ソース.txt", Text(5000, 3));
  WriteFile(src / "empty", "");
  const QStringList members = {"random.bin", "文書/報告書.txt", "文書/表/ソース.txt", "empty"};
  struct Case {
    const char *flag;
  } cases[] = {{"-c"}, {"-cz"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    fs::path cab = dir() / ("made" + std::to_string(i) + ".cab");
    ASSERT_TRUE(RunTool("gcab", QStringList{cases[i].flag, QString::fromStdString(cab.string())} + members,
                    QString::fromStdString(src.string())))
        << "case " << i;
    fs::path ours = dir() / ("ours" + std::to_string(i)), ref = dir() / ("ref" + std::to_string(i));
    ASSERT_TRUE(RunTool("cabextract", {"-q", "-d", QString::fromStdString(ref.string()),
                                   QString::fromStdString(cab.string())}))
        << "case " << i;
    EXPECT_EQ(Extract(cab.string(), ours.string()), 0) << "case " << i;
    EXPECT_EQ(Tree(ours), Tree(ref)) << "case " << i;
    EXPECT_EQ(Tree(ours), Tree(src)) << "case " << i;
    EXPECT_EQ(Check(cab.string(), 0), 1) << "case " << i;
    EXPECT_EQ(Check(cab.string(), 2), 1) << "case " << i;
  }
}

// Several folders with different methods in one cabinet (libgcab writes them; the gcab tool makes one).
TEST_F(CabLibrary, UnpacksEveryFolderOfAMultiFolderCabinet) {
  std::vector<zt::test::CabinetFolder> folders = {
      {1, {{"a/one.txt", Text(70000, 4)}, {"a/two.bin", RandomBytes(40000, 5)}}},
      {0, {{"b/三.txt", Text(3000, 6)}}},
      {1, {{"c/four.txt", Text(100000, 7)}, {"five", ""}}},
  };
  fs::path cab = dir() / "multi.cab";
  ASSERT_TRUE(zt::test::WriteCabinet(cab.string(), folders));
  fs::path out = dir() / "out";
  ASSERT_EQ(Extract(cab.string(), out.string()), 0);
  std::map<std::string, std::string> want;
  for (const auto &folder : folders)
    for (const auto &[name, bytes] : folder.files) want[name] = bytes;
  EXPECT_EQ(Tree(out), want);
  if (Have("7zz")) {
    fs::path ref = dir() / "ref";
    ASSERT_TRUE(RunTool("7zz", {"x", "-y", "-bso0", QString::fromStdString("-o" + ref.string()),
                            QString::fromStdString(cab.string())}));
    EXPECT_EQ(Tree(out), Tree(ref));
  }
  EXPECT_EQ(Check(cab.string(), 2), 1);
}

// Signed cabinets (drivers, updates) carry reserved space after the header and after each folder entry.
// gcab writes none, so it is inserted afterwards, moving the offsets that point past it.
TEST_F(CabLibrary, UnpacksCabinetsWithReservedHeaderSpace) {
  std::vector<zt::test::CabinetFolder> folders = {{1, {{"signed/a.txt", Text(90000, 11)}}},
                                                  {0, {{"signed/b.bin", RandomBytes(5000, 12)}}}};
  fs::path plain = dir() / "plain.cab";
  ASSERT_TRUE(zt::test::WriteCabinet(plain.string(), folders));
  std::string b = ReadFile(plain);
  auto get = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
  };
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  const uint32_t headerReserve = 20, folderReserve = 4, count = get(26, 2);
  const uint32_t shift = 4 + headerReserve + folderReserve * count;
  put(8, get(8, 4) + shift, 4);    // cbCabinet
  put(16, get(16, 4) + shift, 4);  // coffFiles
  put(30, get(30, 2) | 4, 2);      // reserve present
  std::string rebuilt = b.substr(0, 36);
  rebuilt += std::string{static_cast<char>(headerReserve), 0, static_cast<char>(folderReserve), 0};
  rebuilt += std::string(headerReserve, '\x5A');
  for (uint32_t k = 0; k < count; ++k) {
    put(36 + 8 * k, get(36 + 8 * k, 4) + shift, 4);  // coffCabStart
    rebuilt += b.substr(36 + 8 * k, 8) + std::string(folderReserve, '\x33');
  }
  rebuilt += b.substr(36 + 8 * count);
  fs::path cab = dir() / "reserved.cab";
  WriteFile(cab, rebuilt);
  fs::path out = dir() / "out";
  ASSERT_EQ(Extract(cab.string(), out.string()), 0);
  std::map<std::string, std::string> want = {{"signed/a.txt", folders[0].files[0].second},
                                             {"signed/b.bin", folders[1].files[0].second}};
  EXPECT_EQ(Tree(out), want);
  if (Have("7zz")) {
    fs::path ref = dir() / "ref";
    ASSERT_TRUE(RunTool("7zz", {"x", "-y", "-bso0", QString::fromStdString("-o" + ref.string()),
                                QString::fromStdString(cab.string())}));
    EXPECT_EQ(Tree(ref), want) << "the fixture itself must be a sound cabinet";
  }
  EXPECT_EQ(Check(cab.string(), 2), 1);
}

// A self-extracting cabinet: a Windows program with the cabinet after it. Only files that start as a
// program are searched, so an archive that merely holds a cabinet is not taken for one.
TEST_F(CabLibrary, UnpacksSelfExtractingCabinetsOnly) {
  std::vector<zt::test::CabinetFolder> folders = {{1, {{"setup/readme.txt", Text(50000, 13)}}}};
  fs::path plain = dir() / "plain.cab";
  ASSERT_TRUE(zt::test::WriteCabinet(plain.string(), folders));
  std::string cabinet = ReadFile(plain), stub = "MZ" + RandomBytes(70000, 14);
  ASSERT_EQ(stub.find("MSCF"), std::string::npos);
  struct Case {
    const char *name;
    std::string bytes;
    bool isCabinet;
  } cases[] = {
      {"setup.exe", stub + cabinet, true},
      {"program.exe", stub, false},
      {"holder.bin", "PK" + RandomBytes(3000, 15) + cabinet, false},  // not a program: not searched
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    fs::path file = dir() / cases[i].name;
    WriteFile(file, cases[i].bytes);
    fs::path out = dir() / ("out" + std::to_string(i));
    EXPECT_EQ(Check(file.string(), 0), cases[i].isCabinet ? 1 : 0) << "case " << i;
    EXPECT_EQ(Check(file.string(), 2), cases[i].isCabinet ? 1 : 0) << "case " << i;
    EXPECT_EQ(Extract(file.string(), out.string()) == 0, cases[i].isCabinet) << "case " << i;
    if (cases[i].isCabinet) {
      EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"setup/readme.txt", folders[0].files[0].second}}))
          << "case " << i;
    } else {
      EXPECT_TRUE(Tree(out).empty()) << "case " << i;
    }
  }
  // Damage after the program is found as in a plain cabinet.
  std::string bad = stub + cabinet;
  bad[stub.size() + cabinet.size() / 2] ^= 0x08;
  WriteFile(dir() / "bad.exe", bad);
  EXPECT_EQ(Check((dir() / "bad.exe").string(), 2), 0);
}

// A set spread over two cabinets unpacks whole from the first, which names the second; the second alone and
// the first without the second fail and write nothing.
TEST_F(CabLibrary, UnpacksACabinetSetFromItsFirstCabinetOnly) {
  fs::path set = dir() / "set";
  fs::create_directories(set);
  fs::copy_file(TestData("cab_multi.p1.cab"), set / "cab_multi.p1.cab");
  // The name the first cabinet gives for the next one, in another case: Windows finds it so, and so do we.
  fs::copy_file(TestData("cab_multi.p2.cab"), set / "TEST_READ_FORMAT_CAB_MULTI.P2.CAB");
  fs::path out = dir() / "out";
  ASSERT_EQ(Extract((set / "cab_multi.p1.cab").string(), out.string()), 0);
  auto files = Tree(out);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files["ones"], std::string(512, '\x01')) << "the member spans both cabinets";
  EXPECT_EQ(Check((set / "cab_multi.p1.cab").string(), 2), 1);
  if (Have("cabextract")) {
    fs::path ref = dir() / "ref";
    fs::rename(set / "TEST_READ_FORMAT_CAB_MULTI.P2.CAB", set / "test_read_format_cab_multi.p2.cab");
    ASSERT_TRUE(RunTool("cabextract", {"-q", "-d", QString::fromStdString(ref.string()),
                                   QString::fromStdString((set / "cab_multi.p1.cab").string())}));
    EXPECT_EQ(files, Tree(ref));
  }

  fs::path later = dir() / "later";
  EXPECT_NE(Extract(TestData("cab_multi.p2.cab").string(), later.string()), 0) << "a later cabinet alone";
  EXPECT_TRUE(Tree(later).empty());
  EXPECT_EQ(Check(TestData("cab_multi.p2.cab").string(), 0), 1) << "it is still a cabinet";
  EXPECT_EQ(Check(TestData("cab_multi.p2.cab").string(), 2), 0) << "but it cannot be unpacked alone";

  fs::path alone = dir() / "alone";
  fs::create_directories(alone);
  fs::copy_file(TestData("cab_multi.p1.cab"), alone / "cab_multi.p1.cab");
  fs::path out2 = dir() / "out2";
  EXPECT_NE(Extract((alone / "cab_multi.p1.cab").string(), out2.string()), 0) << "the second cabinet is missing";
  EXPECT_TRUE(Tree(out2).empty());
  EXPECT_EQ(Check((alone / "cab_multi.p1.cab").string(), 2), 0);
}

// One changed byte in the data, or a cabinet cut short, fails extraction and the check, and leaves no file
// (neither a partial one under its final name nor a temporary one) for the damaged members.
TEST_F(CabLibrary, DamagedCabinetsFailAndLeaveNoPartialFiles) {
  if (!Have("gcab")) GTEST_SKIP() << "gcab is not installed";
  fs::path src = dir() / "src";
  WriteFile(src / "big.txt", Text(400000, 8));
  fs::path stored = dir() / "stored.cab", mszip = dir() / "mszip.cab";
  ASSERT_TRUE(RunTool("gcab", {"-c", QString::fromStdString(stored.string()), "big.txt"}, QString::fromStdString(src.string())));
  ASSERT_TRUE(RunTool("gcab", {"-cz", QString::fromStdString(mszip.string()), "big.txt"}, QString::fromStdString(src.string())));
  struct Case {
    fs::path source;
    enum { Flip, Truncate } how;
    double where;  // fraction of the file
  } cases[] = {
      {stored, Case::Flip, 0.5},  {mszip, Case::Flip, 0.5},  {TestData("cab_3.cab"), Case::Flip, 0.75},
      {TestData("cab_2.cab"), Case::Flip, 0.8}, {stored, Case::Truncate, 0.5}, {mszip, Case::Truncate, 0.6},
      {TestData("cab_3.cab"), Case::Truncate, 0.8},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string bytes = ReadFile(cases[i].source);
    size_t at = static_cast<size_t>(bytes.size() * cases[i].where);
    if (cases[i].how == Case::Flip)
      bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    else
      bytes.resize(at);
    fs::path bad = dir() / ("bad" + std::to_string(i) + ".cab");
    WriteFile(bad, bytes);
    fs::path out = dir() / ("out" + std::to_string(i));
    EXPECT_NE(Extract(bad.string(), out.string()), 0) << "case " << i << ": damage must be reported";
    EXPECT_EQ(Check(bad.string(), 2), 0) << "case " << i;
    if (cases[i].how == Case::Flip) {
      EXPECT_EQ(Check(bad.string(), 0), 1) << "case " << i << ": headers intact";
    }
    // The members are wholly in the damaged block's folder: none of them may be left at all.
    if (cases[i].source == stored || cases[i].source == mszip) {
      EXPECT_TRUE(Tree(out).empty()) << "case " << i;
    }
    for (const auto &[name, content] : Tree(out)) EXPECT_EQ(name.find(".zt-"), std::string::npos) << "case " << i;
  }
}

// Found by fuzzing: members whose folder continues into a cabinet that is not there (folder index 0xFFFE and
// 0xFFFF in a lone cabinet) made libmspack read through a file it never opened. Now a failure, not a crash.
TEST_F(CabLibrary, FailsCleanlyOnFoldersThatContinueNowhere) {
  fs::path cab = TestData("cab_fuzz_continued_folder.cab");
  fs::path out = dir() / "out";
  EXPECT_NE(Extract(cab.string(), out.string()), 0);
  EXPECT_EQ(Check(cab.string(), 2), 0);
  for (const auto &[name, content] : Tree(out)) EXPECT_EQ(name.find(".zt-"), std::string::npos) << name;
}

// What is not a cabinet is declined at once, in both modes, and is never "unpacked".
TEST_F(CabLibrary, DeclinesWhatIsNotACabinet) {
  std::string header = ReadFile(TestData("cab_2.cab")).substr(0, 36);
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"empty.cab", ""},
      {"short.cab", "MSCF"},
      {"random.cab", "MSCF" + RandomBytes(5000, 9)},
      {"header_only.cab", header},
      {"zip.cab", "PK\x03\x04" + RandomBytes(100, 10)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    fs::path file = dir() / cases[i].name;
    WriteFile(file, cases[i].bytes);
    EXPECT_EQ(Check(file.string(), 0), 0) << "case " << i;
    EXPECT_EQ(Check(file.string(), 2), 0) << "case " << i;
    fs::path out = dir() / ("out" + std::to_string(i));
    EXPECT_NE(Extract(file.string(), out.string()), 0) << "case " << i;
    EXPECT_TRUE(Tree(out).empty()) << "case " << i;
  }
  EXPECT_EQ(Check((dir() / "missing.cab").string(), 0), 0);
  EXPECT_EQ(Check(dir().string(), 0), 0) << "a folder";
  // A FIFO must not block the check.
  fs::path fifo = dir() / "fifo.cab";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Check(fifo.string(), 0), 0);
}

}  // namespace
