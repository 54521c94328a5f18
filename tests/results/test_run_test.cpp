#include "results/test_run.h"

#include <unistd.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "results/fit_to_width.h"
#include "run_fakes.h"

namespace zt::testing {
namespace {

class TestRunTest : public ::testing::Test {
 protected:
  // A file in `here`, whose fixed name is longer than the list's path column: the lines can be written out.
  std::string file(const std::string &name, const std::string &bytes) {
    const std::string p = here + "/" + name;
    WriteFile(p, bytes);
    return p;
  }
  void run(std::vector<std::string> paths) { RunArchiveTest(DropData{std::move(paths)}, panel, libs, availability, window); }

  QTemporaryDir dir;
  std::string here = dir.path().toStdString() + "/the-folder-of-these-tests";
  EventLog log;
  FakeLibraries libs{log};
  FakePanel panel{log};
  FakeResultWindow window{log, panel};
  ServicesScope services{log};
  LibraryAvailability availability = AllLibraries();
};

TEST_F(TestRunTest, ADropWithoutAFileListIsRefusedAndTouchesNothing) {
  RunArchiveTest(DropData{}, panel, libs, availability, window);
  EXPECT_EQ(log, (EventLog{"critical そのアイコンはあかんわ: マイコンピュータやごみ箱はドロップしないでね(^-^;"}));
}

TEST_F(TestRunTest, TheWindowOpensCentredAndShownBeforeTheFirstFile) {
  for (const bool topMost : {false, true}) {
    log.clear();
    panel.options[PanelOption::TopMost] = topMost;
    const std::string p = file("a.lzh", "xx-lh5-");
    run({p});
    // panel 3000,1500 4050x2400; window 4820x3600: left 3000 + 2025 - 2410, top 1500 + 1200 - 1800.
    EventLog want = {"window caption 検査結果", "window move 2615 900", "window clear", "window show",
                     "panel disable"};
    if (topMost) want.insert(want.end(), {"window topmost", "panel notopmost"});
    want.push_back("window add ...r-of-these-tests/a.lzh");
    ASSERT_GE(log.size(), want.size());
    EXPECT_EQ(EventLog(log.begin(), log.begin() + static_cast<long>(want.size())), want) << "TopMost " << topMost;
    EXPECT_TRUE(window.shown);
    EXPECT_FALSE(panel.enabled) << "the panel stays disabled until the window is closed";
    EXPECT_EQ(window.lines, (std::vector<std::string>{"...r-of-these-tests/a.lzh     LZH     異常！"}));
  }
}

TEST_F(TestRunTest, EachKindGetsItsVerdict) {
  struct Case {
    std::string name, bytes;
    LibraryId lib;  // the library a check would go to (or, for the signature-only kinds, its own library)
    int answer;     // what the check says
    int running;    // what the busy query says
    bool available;
    std::string want;  // the line's text after the path column
    int checks;        // check calls with mode 2
  };
  const Case cases[] = {
      {"a.lzh", "xx-lh5-", LibraryId::Unlha, 1, 0, true, "LZH     正常", 1},
      {"b.lzh", "xx-lh5-", LibraryId::Unlha, 0, 0, true, "LZH     異常！", 1},
      {"c.lzh", "xx-lh5-", LibraryId::Unlha, 1, 0, false, "LZH     Skip", 0},
      {"d.lzh", "xx-lh5-", LibraryId::Unlha, 1, -1, true, "LZH     ", 0},   // busy: no verdict, no check
      {"e.lzh", "xx-lh5-", LibraryId::Unlha, 1, 5, true, "LZH     ", 0},    // any non-zero is busy here
      {"f.zip", "PK\3\4", LibraryId::UnZip, 0x10000, 0, true, "ZIP     異常！", 1},  // low 16 bits
      {"g.cab", "MSCF", LibraryId::Cab, 3, 0, true, "CAB     正常", 1},
      {"h.rar", "Rar!", LibraryId::Unrar, 1, -1, true, "RAR     正常", 1},  // UnRar is not asked if busy
      {"i.gca", "GCA0", LibraryId::UnGCA, 1, 0, true, "GCA     Skip", 0},
      {"j.001", "This_Is_Jack_File", LibraryId::Jack, 1, 0, true, "JACK     Skip", 0},
      {"k.gif", "GIF89a", LibraryId::Unlha, 1, 0, true, "GIF     ", 0},
      {"l.bmp", "BM", LibraryId::Unlha, 1, 0, true, "BMP     ", 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    log.clear();
    availability = AllLibraries();
    availability.set(c.lib, c.available);
    libs.runningValue = {{c.lib, c.running}};
    int checks = 0;
    libs.onCheck = [&](LibraryId id, const std::string &, int mode) {
      if (mode == 2) ++checks;
      EXPECT_EQ(id, c.lib) << "case " << i;
      return c.answer;
    };
    const std::string p = file(c.name, c.bytes);
    run({p});
    ASSERT_EQ(window.lines.size(), 1u) << "case " << i;
    EXPECT_EQ(window.lines[0], FitToWidth(p, 25) + "     " + c.want) << "case " << i;
    EXPECT_EQ(checks, c.checks) << "case " << i;
  }
}

TEST_F(TestRunTest, TheLibraryKindsFromDetectionAreCheckedWithTheirOwnLibrary) {
  struct Case {
    LibraryId lib;
    const char *line;
  };
  const Case cases[] = {{LibraryId::Tar, "...lder-of-these-tests/x0     TAR     異常！"},
                        {LibraryId::Unarj, "...lder-of-these-tests/x1     ARJ     異常！"},
                        {LibraryId::Yz1, "...lder-of-these-tests/x2     Yz1     異常！"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    log.clear();
    libs.onCheck = [&](LibraryId id, const std::string &, int mode) { return id == cases[i].lib ? (mode == 2 ? 0 : 1) : 0; };
    const std::string p = file("x" + std::to_string(i), "plain");
    run({p});
    ASSERT_EQ(window.lines.size(), 1u);
    EXPECT_EQ(window.lines[0], cases[i].line)
        << "case " << i << ": known at mode 0, yet unsound at mode 2";
    EXPECT_EQ(log[log.size() - 3], "check " + Prefix(cases[i].lib) + " " + p + " 2") << "case " << i;
  }
}

TEST_F(TestRunTest, LinesFollowTheDropOrderFoldersArePassedOverUnknownHasTwoColumns) {
  libs.onCheck = [](LibraryId, const std::string &path, int mode) {
    return mode == 2 && path.find("good") != std::string::npos ? 1 : 0;
  };
  const std::string good1 = file("good1.lzh", "xx-lh5-"), bad = file("bad.lzh", "xx-lh5-"),
                    good2 = file("good2.lzh", "xx-lh5-"), unknown = file("notes.txt", "hello");
  run({good1, here, bad, here + "/gone.lzh", good2, unknown});
  EXPECT_EQ(window.lines, (std::vector<std::string>{"...-these-tests/good1.lzh     LZH     正常",
                                                     "...of-these-tests/bad.lzh     LZH     異常！",
                                                     "...-these-tests/good2.lzh     LZH     正常",
                                                     "...-these-tests/notes.txt     UnKnown"}));
  for (const std::string &l : window.lines)
    EXPECT_EQ(AnsiByteLength(l.substr(0, 30)), 30) << l << ": the kind starts at the 31st byte";
}

TEST_F(TestRunTest, AProvisionalLineStandsWhileTheCheckRuns) {
  const std::string p = file("a.cab", "MSCF");
  run({p});
  const EventLog tail(log.end() - 5, log.end());
  EXPECT_EQ(tail, (EventLog{"window add ...r-of-these-tests/a.cab", "running Cab", "check Cab " + p + " 2", "window remove",
                            "window add ...r-of-these-tests/a.cab     CAB     異常！"}));
}

TEST_F(TestRunTest, AVeryLongPathAndNamesThatAreNotUtf8) {
  std::string deep = here;
  while (deep.size() < 3900) deep += "/" + std::string(190, 'd');
  const std::string p = file(deep.substr(here.size() + 1) + "/長い.lzh", "xx-lh5-");
  ASSERT_GT(p.size(), 3900u);
  const std::string odd = file("\xff\xfe\x81.zip", "PK");
  libs.onCheck = [](LibraryId, const std::string &, int) { return 1; };
  run({p, odd});
  EXPECT_EQ(window.lines, (std::vector<std::string>{"...ddddddddddddd/長い.lzh     LZH     正常",
                                                     "...of-these-tests/???.zip     ZIP     正常"}))
      << "each byte that is not UTF-8 shows as ?";
  EXPECT_EQ(log[log.size() - 8], "check Unlha " + p + " 2") << "the library gets the whole path";
  EXPECT_EQ(log[log.size() - 3], "check UnZip " + odd + " 2") << "and the bytes as the drop gave them";
  ::unlink(odd.c_str());  // QTemporaryDir cannot remove it
}

TEST_F(TestRunTest, OnlyFoldersGiveAnEmptyShownList) {
  run({dir.path().toStdString(), "/"});
  EXPECT_TRUE(window.shown);
  EXPECT_TRUE(window.lines.empty());
  EXPECT_EQ(libs.calls, 0);
}

TEST_F(TestRunTest, AnUnreadableFileIsReportedAndTheRunGoesOn) {
  const std::string after = file("after.zip", "PK");
  libs.onCheck = [](LibraryId, const std::string &, int) { return 1; };
  run({"/proc/self/mem", after});
  EXPECT_EQ(window.lines, (std::vector<std::string>{"           /proc/self/mem     UnKnown     異常！",
                                                     "...-these-tests/after.zip     ZIP     正常"}));
}

TEST_F(TestRunTest, ABusyLibraryDuringDetectionEndsTheProgramMidRun) {
  const std::string first = file("first.lzh", "xx-lh5-"), second = file("second.bin", "?"), third = file("third.lzh", "xx-lh5-");
  libs.runningValue = {{LibraryId::Tar, -1}};
  EXPECT_THROW(run({first, second, third}), ProgramEnded);
  EXPECT_EQ(window.lines.size(), 1u) << "the first file's line stands; no file after the busy one is looked at";
  EXPECT_EQ(services.messages.shown.back(), std::make_pair(std::string("Tar32が暴れています。いったんZemtropaを終了します。"),
                                                           std::string("動作失敗")));
}

}  // namespace
}  // namespace zt::testing
