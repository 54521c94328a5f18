// The commands of Unlha32 ("s -x1") and Cab32 ("-f -w") that make self-extracting programs, through the
// libraries' C functions as the program calls them: the program beside the archive, still an archive for
// other tools and for our own readers; refusals that leave nothing behind; no program replaced unasked.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

#include "libraries/kit/status.h"
#include "libraries/sfx/sfx_maker.h"
#include "tests/codecs/test_support.h"
#include "tests/sfx/sfx_test_support.h"

namespace {

using namespace zt::test;
namespace kit = zt::kit;

const LibraryFunctions &Unlha() { return Library("Unlha32.so", "Unlha"); }
const LibraryFunctions &Cab() { return Library("Cab32.so", "Cab"); }

// The archive in the folder the compression run uses, under its temporary name.
struct Made {
  QTemporaryDir dir;
  fs::path root{dir.path().toStdString()};
  fs::path archive;
  std::map<std::string, std::string> tree;
};

// jlha's archive of the sample tree as root/~zt.tmp; false when jlha is missing.
bool MakeLzh(Made &m, const std::string &options = "a2o7y") {
  if (!Have("jlha")) return false;
  m.tree = SampleTree(m.root / "src");
  m.archive = m.root / "~zt.tmp";
  return RunIn(m.root / "src", "jlha " + options + " ../~zt.tmp words.txt bin 日本語") == 0;
}

bool MakeCab(Made &m, bool mszip = true) {
  if (!Have("gcab")) return false;
  m.tree = SampleTree(m.root / "src");
  m.archive = m.root / "~zt.cab";
  return RunIn(m.root / "src", std::string("gcab -c ") + (mszip ? "-z " : "") + "../~zt.cab words.txt bin 日本語") == 0;
}

TEST(SfxStubs, AreSmallAndCarryTheirFormMarkOnce) {
  for (auto stub : {zt::sfx::LzhStub(), zt::sfx::CabStub()}) {
    EXPECT_GT(stub.size(), 4096u);
    EXPECT_LT(stub.size(), 200u * 1024) << "a self-extracting program must stay small";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(stub.data()), 2), "MZ");
    EXPECT_FALSE(zt::sfx::StubWithForm(stub, zt::sfx::Form::FolderBeside).empty()) << "the form mark, exactly once";
  }
  // Tools that look for the archive inside a program take "-lh?-" for the start of a header.
  for (auto stub : {zt::sfx::LzhStub(), zt::sfx::DosStub()}) {
    std::string lzh(reinterpret_cast<const char *>(stub.data()), stub.size());
    for (size_t at = lzh.find("-lh"); at != std::string::npos && at + 4 < lzh.size(); at = lzh.find("-lh", at + 1)) {
      bool method = std::string_view("01234567ds").find(lzh[at + 3]) != std::string_view::npos && lzh[at + 4] == '-';
      EXPECT_FALSE(method) << "a method text in an LZH program at " << at;
    }
  }
}

// The MZ header declares exactly the program's own bytes, so DOS loads the program and not the archive
// after it (which the program finds at that offset).
TEST(SfxStubs, TheDosProgramDeclaresOnlyItsOwnImage) {
  auto stub = zt::sfx::DosStub();
  ASSERT_GT(stub.size(), 512u);
  EXPECT_LT(stub.size(), 200u * 1024);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(stub.data()), 2), "MZ");
  auto word = [&](size_t at) { return static_cast<size_t>(stub[at] | stub[at + 1] << 8); };
  size_t lastPage = word(2), pages = word(4);
  EXPECT_EQ((pages - (lastPage ? 1 : 0)) * 512 + lastPage, stub.size());
  EXPECT_EQ(word(6), 0u) << "no relocations";
}

TEST(SfxNames, ProgramPathReplacesTheExtension) {
  EXPECT_EQ(zt::sfx::ProgramPathFor("/o/~zt.tmp"), "/o/~zt.exe");
  EXPECT_EQ(zt::sfx::ProgramPathFor("/o/~zt3.cab"), "/o/~zt3.exe");
  EXPECT_EQ(zt::sfx::ProgramPathFor("/o/a.b/c"), "/o/a.b/c.exe");
  EXPECT_EQ(zt::sfx::ProgramPathFor("/o/.x"), "/o/.x.exe");
}

// Both Windows forms: the program is the stub (its form set) followed by the archive's bytes, unchanged.
TEST(SfxLzhCommand, MakesTheProgramBesideTheArchiveThatOtherToolsStillRead) {
  ASSERT_NE(Unlha().command, nullptr);
  for (const char *form : {" -gw", " -gw3"}) {
    Made m;
    if (!MakeLzh(m)) GTEST_SKIP() << "jlha is not installed or failed";
    std::string archiveBytes = ReadFile(m.archive);
    std::string out;
    ASSERT_EQ(CallCommand(Unlha(), "s -x1 " + Q(m.archive.string()) + form, &out), 0) << form << ": " << out;
    fs::path program = m.root / "~zt.exe";
    std::string bytes = ReadFile(program);
    auto stub = zt::sfx::StubWithForm(zt::sfx::LzhStub(), std::string(form) == " -gw3" ? zt::sfx::Form::FolderBeside
                                                                                          : zt::sfx::Form::AskFolder);
    EXPECT_EQ(bytes, stub + archiveBytes) << form;
    EXPECT_TRUE(fs::exists(m.archive)) << "the archive is the run's to delete";
    EXPECT_EQ(Leftovers(m.root), 0);

    // our own reader: check with every CRC, and extraction
    EXPECT_NE(Unlha().check(program.c_str(), 2), 0) << form;
    fs::path ours = m.root / "ours";
    ASSERT_EQ(CallCommand(Unlha(), "x " + Q(program.string()) + " " + Q(ours.string() + "/")), 0) << form;
    EXPECT_EQ(TreeDifference(Files(ours), m.tree), "") << form;
    // the independent ones
    if (Have("bsdtar")) {
      fs::path b = m.root / "bsdtar";
      fs::create_directories(b);
      EXPECT_EQ(RunIn(b, "LC_ALL=C.UTF-8 bsdtar --options hdrcharset=CP932 -xf ../~zt.exe"), 0);
      EXPECT_EQ(TreeDifference(Files(b), m.tree), "") << form << " (bsdtar)";
    }
    if (Have("7zz")) {
      EXPECT_EQ(RunIn(m.root, "7zz t ~zt.exe"), 0) << form << ": 7zz must find and test the archive";
    }
    if (Have("lhasa")) {
      EXPECT_EQ(RunIn(m.root, "lhasa t ~zt.exe"), 0) << form << ": lhasa must test the archive";
    }
  }
}

// What the library does not make, or cannot make from the archive given: a non-zero result, a message in
// the output buffer, and nothing new in the folder.
TEST(SfxLzhCommand, RefusalsLeaveNothingBehind) {
  struct Case {
    const char *what;
    std::string archive;  // bytes of root/~zt.tmp ("" for none)
    std::string tail;     // after "s -x1 " Q(archive)
    int want;
  };
  std::string good = StoredLzh({{"a.txt", "text\n"}});
  const Case cases[] = {
      {"Windows 3.1", good, " -jw", kit::kErrorUnsupported},
      {"Windows 3.1 folder form", good, " -jw3", kit::kErrorUnsupported},
      {"DOS: no such folder", good, " \"/nonexistent/\"", kit::kErrorOutputFolder},
      {"DOS: not 8.3", StoredLzh({{"longname9.txt", "x"}}), " \"OUT/\"", kit::kErrorUnsupported},
      {"DOS: an extension of four", StoredLzh({{"a.text", "x"}}), " \"OUT/\"", kit::kErrorUnsupported},
      {"DOS: a device", StoredLzh({{"dir\\aux.txt", "x"}}), " \"OUT/\"", kit::kErrorUnsupported},
      {"DOS: a space", StoredLzh({{"a b.txt", "x"}}), " \"OUT/\"", kit::kErrorUnsupported},
      {"DOS: leaves the folder", StoredLzh({{"..\\a.txt", "x"}}), " \"OUT/\"", kit::kErrorUnsupported},
      {"DOS: a UTF-8 name", StoredLzh({{"\xe8\xa1\xa8.txt", "x"}}), " \"OUT/\"", kit::kErrorUnsupported},
      {"DOS: a broken CP932 character", StoredLzh({{"ab\x95", "x"}}), " \"OUT/\"", kit::kErrorUnsupported},
      {"DOS: five CP932 characters", StoredLzh({{"\x95\x5c\x95\x5c\x95\x5c\x95\x5c\x95\x5c", "x"}}), " \"OUT/\"",
       kit::kErrorUnsupported},
      {"DOS: a link", Level2Member("ok.txt", "x", "-lh0-") + Level2Member("link", "", "-lhd-", 0120777) + std::string(1, '\0'),
       " \"OUT/\"", kit::kErrorUnsupported},
      {"DOS: the same name twice", StoredLzh({{"a.txt", "x"}, {"A.TXT", "y"}}), " \"OUT/\"", kit::kErrorUnsupported},
      {"DOS: a path over 64 bytes", StoredLzh({{"aaaaaaaa\\bbbbbbbb\\cccccccc\\dddddddd\\eeeeeeee\\ffffffff\\gggggggg\\h.txt", "x"}}),
       " \"OUT/\"", kit::kErrorUnsupported},
      {"unknown switch", good, " -gw9", kit::kErrorCommand},
      {"two forms", good, " -gw -gw3", kit::kErrorCommand},
      {"no archive", "", " -gw", kit::kErrorArchive},
      {"not an archive", "just text", " -gw", kit::kErrorArchive},
      {"a method the program lacks", StoredLzh({{"a.txt", "text\n"}}, "-lh1-"), " -gw", kit::kErrorUnsupported},
      {"level 3 headers", ReadFile(std::string(ZT_TEST_DATA) + "/libraries/lha_header3.lzh"), " -gw",
       kit::kErrorUnsupported},
      {"cut inside a member", good.substr(0, good.size() - 3), " -gw", kit::kErrorArchive},
  };
  ASSERT_NE(Unlha().command, nullptr);
  for (const Case &c : cases) {
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    fs::path archive = root / "~zt.tmp";
    if (!c.archive.empty()) WriteFile(archive, c.archive);
    std::string tail = c.tail;
    if (tail == " \"OUT/\"") tail = " " + Q(root.string() + "/");
    std::string out;
    EXPECT_EQ(CallCommand(Unlha(), "s -x1 " + Q(archive.string()) + tail, &out), c.want) << c.what;
    EXPECT_FALSE(out.empty()) << c.what << ": the output buffer says why";
    EXPECT_EQ(Names(root), c.archive.empty() ? std::vector<std::string>{} : std::vector<std::string>{"~zt.tmp"})
        << c.what;
  }
  EXPECT_NE(CallCommand(Unlha(), "s \"/nonexistent\" -gw"), 0) << "without -x1";
}

// The DOS form: the program goes into the folder given, under the archive's name; it is the DOS program
// followed by the archive, which other tools still read; names in code page 932 are DOS names too.
TEST(SfxLzhCommand, MakesTheDosProgramInTheFolderGiven) {
  ASSERT_NE(Unlha().command, nullptr);
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  fs::create_directories(root / "out");
  std::string archiveBytes =
      StoredLzh({{"README.TXT", "text\n"}, {"DIR\\\x93\xfa\x96\x7b.TXT", "nihon\n"}, {"dir\\lower.txt", "l\n"}});
  WriteFile(root / "~zt.tmp", archiveBytes);
  std::string command = "s -x1 " + Q((root / "~zt.tmp").string()) + " " + Q((root / "out").string());
  std::string out;
  ASSERT_EQ(CallCommand(Unlha(), command, &out), 0) << out;
  fs::path program = root / "out/~zt.exe";
  auto stub = zt::sfx::DosStub();
  EXPECT_EQ(ReadFile(program), std::string(reinterpret_cast<const char *>(stub.data()), stub.size()) + archiveBytes);
  EXPECT_FALSE(fs::exists(root / "~zt.exe"));
  EXPECT_EQ(Leftovers(root), 0);
  EXPECT_NE(Unlha().check(program.c_str(), 2), 0);
  if (Have("7zz")) {
    EXPECT_EQ(RunIn(root / "out", "7zz t ~zt.exe >/dev/null"), 0) << "7zz must find and test the archive";
  }
  if (Have("lhasa")) {
    EXPECT_EQ(RunIn(root / "out", "lhasa t ~zt.exe >/dev/null"), 0) << "lhasa must test the archive";
  }
  // made again: the program there is not replaced unasked
  WriteFile(program, "the user's own program");
  EXPECT_EQ(CallCommand(Unlha(), command), kit::kErrorNotOverwritten);
  EXPECT_EQ(ReadFile(program), "the user's own program");
  EXPECT_EQ(Leftovers(root), 0);
}

TEST(SfxLzhCommand, AnExistingProgramIsReplacedOnlyWhenTheUserAgrees) {
  ASSERT_NE(Unlha().command, nullptr);
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  WriteFile(root / "~zt.tmp", StoredLzh({{"a.txt", "text\n"}}));
  WriteFile(root / "~zt.exe", "the user's own program");
  std::string command = "s -x1 " + Q((root / "~zt.tmp").string()) + " -gw";
  EXPECT_EQ(CallCommand(Unlha(), command), kit::kErrorNotOverwritten) << "nobody to ask: kept";
  EXPECT_EQ(ReadFile(root / "~zt.exe"), "the user's own program");
  EXPECT_EQ(Leftovers(root), 0);
  {
    ScopedAnswers answers(Unlha(), "no");
    EXPECT_EQ(CallCommand(Unlha(), command), kit::kErrorNotOverwritten);
    EXPECT_EQ(ReadFile(root / "~zt.exe"), "the user's own program");
  }
  {
    ScopedAnswers answers(Unlha(), "yes");
    EXPECT_EQ(CallCommand(Unlha(), command), 0);
    EXPECT_EQ(ReadFile(root / "~zt.exe").substr(0, 2), "MZ") << "replaced after a yes";
  }
  {
    ScopedAnswers answers(Unlha(), "cancel-progress");
    fs::remove(root / "~zt.exe");
    EXPECT_EQ(CallCommand(Unlha(), command), kit::kErrorCancelled);
    EXPECT_FALSE(fs::exists(root / "~zt.exe")) << "a cancelled program is not left half-written";
    EXPECT_EQ(Leftovers(root), 0);
  }

  fs::create_directory(root / "d.exe");
  WriteFile(root / "d.tmp", StoredLzh({{"a.txt", "text\n"}}));
  EXPECT_NE(CallCommand(Unlha(), "s -x1 " + Q((root / "d.tmp").string()) + " -gw"), 0) << "a folder in the way";
  EXPECT_TRUE(fs::is_directory(root / "d.exe"));
}

// While a program is being made the library reports itself busy, and a second call is refused.
TEST(SfxLzhCommand, TheLibraryIsBusyWhileItMakesAProgram) {
  ASSERT_NE(Unlha().command, nullptr);
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  WriteFile(root / "~zt.tmp", StoredLzh({{"a.txt", std::string(3 << 20, 'a')}}));
  int runningDuringCall = 0, secondCall = 0;
  Answers answers;
  answers.progress = [&] {
    runningDuringCall = Unlha().running();
    secondCall = CallCommand(Unlha(), "s -x1 " + Q((root / "~zt.tmp").string()) + " -gw3");
    return true;
  };
  {
    ScopedAnswers scoped(Unlha(), answers);
    EXPECT_EQ(CallCommand(Unlha(), "s -x1 " + Q((root / "~zt.tmp").string()) + " -gw"), 0);
  }
  EXPECT_EQ(runningDuringCall, -1);
  EXPECT_EQ(secondCall, kit::kErrorBusy);
  EXPECT_EQ(Unlha().running(), 0);
}

TEST(SfxCabCommand, MakesTheProgramBesideTheCabinetThatOtherToolsStillRead) {
  ASSERT_NE(Cab().command, nullptr);
  for (bool mszip : {true, false}) {
    Made m;
    if (!MakeCab(m, mszip)) GTEST_SKIP() << "gcab is not installed or failed";
    std::string cabinet = ReadFile(m.archive);
    std::string out;
    ASSERT_EQ(CallCommand(Cab(), "-f -w " + Q(m.archive.string()), &out), 0) << out;
    fs::path program = m.root / "~zt.exe";
    EXPECT_EQ(ReadFile(program), zt::sfx::StubWithForm(zt::sfx::CabStub(), zt::sfx::Form::AskFolder) + cabinet);
    EXPECT_EQ(Leftovers(m.root), 0);
    EXPECT_NE(Cab().check(program.c_str(), 2), 0);
    fs::path ours = m.root / "ours";
    ASSERT_EQ(CallCommand(Cab(), "-x " + Q(program.string()) + " " + Q(ours.string() + "/")), 0);
    EXPECT_EQ(TreeDifference(Files(ours), m.tree), "") << "mszip " << mszip;
    if (Have("cabextract")) {
      fs::path c = m.root / "cabextract";
      fs::create_directories(c);
      EXPECT_EQ(RunIn(c, "cabextract -q ../~zt.exe"), 0);
      EXPECT_EQ(TreeDifference(Files(c), m.tree), "") << "cabextract, mszip " << mszip;
    }
    if (Have("7zz")) {
      EXPECT_EQ(RunIn(m.root, "7zz t ~zt.exe"), 0) << "7zz must find and test the cabinet";
    }
  }
}

TEST(SfxCabCommand, RefusalsLeaveNothingBehind) {
  ASSERT_NE(Cab().command, nullptr);
  struct Case {
    const char *what;
    std::string source;  // a cabinet of tests/data, or "" for none
    std::string switches;
    int want;
  };
  const Case cases[] = {
      {"LZX", "cab_lzx_e8.cab", "-f -w", kit::kErrorUnsupported},
      {"a cabinet of a set", "cab_multi.p1.cab", "-f -w", kit::kErrorUnsupported},
      {"no cabinet", "", "-f -w", kit::kErrorArchive},
      {"without -w", "cab_1.cab", "-f", kit::kErrorCommand},
  };
  for (const Case &c : cases) {
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    if (!c.source.empty()) fs::copy_file(std::string(ZT_TEST_DATA) + "/cab/" + c.source, root / "~zt.cab");
    std::string out;
    int rc = CallCommand(Cab(), c.switches + " " + Q((root / "~zt.cab").string()), &out);
    if (c.want == kit::kErrorCommand) EXPECT_NE(rc, 0) << c.what;
    else EXPECT_EQ(rc, c.want) << c.what << ": " << out;
    EXPECT_EQ(Names(root), c.source.empty() ? std::vector<std::string>{} : std::vector<std::string>{"~zt.cab"})
        << c.what;
  }
}

}  // namespace
