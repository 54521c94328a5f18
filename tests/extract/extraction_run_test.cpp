#include "extract/extraction_run.h"

#include <stdlib.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "extraction_fixture.h"

namespace fs = std::filesystem;

namespace zt::testing {
namespace {

// The last quoted text of a command line: the work folder the library is told to write into.
std::string WorkFolderOf(const std::string &line) {
  const size_t close = line.rfind('"');
  const size_t open = line.rfind('"', close - 1);
  return line.substr(open + 1, close - open - 1);
}

std::vector<std::string> Entries(const std::string &folder) {
  std::vector<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(folder))
    out.push_back(e.path().lexically_relative(folder).string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

class ExtractionRunTest : public ExtractionFixture {
 protected:
  ExtractionRunTest() : ExtractionFixture(AllLibraries()) {}
  void SetUp() override {
    makeBase("D");
    fs::create_directories(root + "app/");
    SetAppFolder(root + "app/");
    ASSERT_EQ(::chdir(AppFolder().c_str()), 0);
    panel.options[PanelOption::TopMost] = true;
  }
  std::string archive(const std::string &name, const std::string &bytes = "xx-lh5-") {
    WriteFile(base + name, bytes);
    return base + name;
  }
  // The fake library unpacks `tree` (entries as in Entries) into the folder it was given.
  void unpacks(std::vector<std::string> tree, int result = 0) {
    libs.onCommand = [tree, result](LibraryId, const std::string &line) {
      const std::string to = WorkFolderOf(line);
      for (const std::string &e : tree) {
        if (e.ends_with('/')) fs::create_directories(to + e);
        else WriteFile(to + e, "data of " + e);
      }
      return result;
    };
  }
  void run(std::optional<std::vector<std::string>> paths) {
    runWith(libs, DropData{std::move(paths)});
  }
  EventLog after(const std::string &event) const {
    const auto it = std::find(log.begin(), log.end(), event);
    return it == log.end() ? EventLog{} : EventLog(it + 1, log.end());
  }

  FakeLibraries libs{log};
};

TEST_F(ExtractionRunTest, EachKindGetsItsCommandLineBusyTestAndWorkingDirectory) {
  struct Case {
    std::string name, bytes;
    LibraryId acceptsAtDetection;  // for the kinds only a library recognises
    LibraryId lib;
    std::string line;  // with D for the base folder
    std::string cwdAtCall, cwdAfter;  // at the call and at the next file's call; "" = the program folder
  };
  const LibraryId none = LibraryId::Zip;  // never asked at detection
  const Case cases[] = {
      {"a.lzh", "xx-lh5-", none, LibraryId::Unlha, "x \"D/a.lzh\" \"D/\"", "", "D"},
      {"b.cab", "MSCF", none, LibraryId::Cab, "-x \"D/b.cab\" \"D/\"", "", ""},
      {"c.zip", "PK\3\4", none, LibraryId::UnZip, "-x \"D/c.zip\" \"D/\"", "", ""},
      {"d.rar", "Rar!", none, LibraryId::Unrar, "-x \"D/d.rar\" \"D//\"", "", ""},
      {"e.tgz", "\x1f\x8b", LibraryId::Tar, LibraryId::Tar, "-x \"D/e.tgz\" \"D//\"", "", ""},
      {"f.arj", "\x60\xea", LibraryId::Unarj, LibraryId::Unarj, "x -hk -jyc \"D/f.arj\" \"D/\"", "D", ""},
      {"g.gca", "GCA0", none, LibraryId::UnGCA, "e -sx1 \"D/g.gca\" \"D//\"", "", ""},
      {"h.yz1", "yz01", LibraryId::Yz1, LibraryId::Yz1, "x \"D/h.yz1\" \"D//\"", "", ""},
      {"i.001", "This_Is_Jack_File", none, LibraryId::Jack, "-c \"D/i.001\" \"D//\"", "", ""},
  };
  const std::string d = base.substr(0, base.size() - 1);
  auto subst = [&](std::string s) {
    for (size_t at; (at = s.find("\"D/")) != std::string::npos;) s.replace(at + 1, 1, d);
    return s == "D" ? d : s == "" ? AppFolder().substr(0, AppFolder().size() - 1) : s;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    log.clear();
    libs.commands.clear();
    ASSERT_EQ(::chdir(AppFolder().c_str()), 0);
    libs.onCheck = [&](LibraryId id, const std::string &, int) { return id == c.acceptsAtDetection ? 1 : 0; };
    const std::string p = archive(c.name, c.bytes), next = archive("z.cab", "MSCF");
    run(std::vector<std::string>{p, next});
    ASSERT_EQ(libs.commands.size(), 2u) << "case " << i;
    const auto &cmd = libs.commands[0];
    EXPECT_EQ(cmd.id, c.lib) << "case " << i;
    EXPECT_EQ(cmd.line, subst(c.line)) << "case " << i;
    EXPECT_EQ(cmd.owner, 0x5eedu) << "case " << i << ": the panel owns the library's windows";
    EXPECT_EQ(cmd.size, 65535u);
    EXPECT_TRUE(cmd.bufferZeroed);
    EXPECT_EQ(cmd.cwd, subst(c.cwdAtCall)) << "case " << i;
    EXPECT_EQ(libs.commands[1].cwd, subst(c.cwdAfter)) << "case " << i << ": where the next call finds itself";
    EXPECT_EQ(fs::current_path().string(), subst("")) << "case " << i << ": the run gives the working folder back";
    const auto at = std::find(log.begin(), log.end(), "command " + Prefix(c.lib) + " " + cmd.line);
    ASSERT_NE(at, log.begin());
    EXPECT_EQ(*(at - 1), "running " + Prefix(c.lib)) << "case " << i << ": the busy test comes right before";
    EXPECT_EQ(window.lines, EventLog{}) << "all went well and ErrRep is off: the window is unloaded";
    EXPECT_EQ(log.back(), "panel topmost");
  }
}

TEST_F(ExtractionRunTest, KindsWithoutALibraryOrARowCallNothingAndSayOK) {
  availability = AllLibraries();
  availability.set(LibraryId::Unlha, false);
  const std::string lzh = archive("a.lzh"), gif = archive("p.gif", "GIF89a"), bmp = archive("p.bmp", "BM"),
                    txt = archive("t.txt", "text"), folder = root + "D";
  panel.options[PanelOption::ErrRep] = true;
  run(std::vector<std::string>{lzh, gif, bmp, txt, folder, base + "vanished.zip"});
  EXPECT_TRUE(libs.commands.empty());
  EXPECT_EQ(window.lines, (std::vector<std::string>{"...of-these-tests/D/a.lzh     LZH     OK",
                                                     "...of-these-tests/D/p.gif     GIF     OK",
                                                     "...of-these-tests/D/p.bmp     BMP     OK",
                                                     "...of-these-tests/D/t.txt     UnKnown     OK",
                                                     "...older-of-these-tests/D     Folder     OK",
                                                     "...e-tests/D/vanished.zip     Folder     OK"}));
  EXPECT_EQ(Entries(base), (std::vector<std::string>{"a.lzh", "p.bmp", "p.gif", "t.txt"})) << "no work folder made";
}

TEST_F(ExtractionRunTest, WhereTheOutputLandsByOptions) {
  struct Case {
    bool folder, dbl, open;
    std::vector<std::string> tree;  // what the archive foo.lzh holds
    std::vector<std::string> want;  // D afterwards, foo.lzh left out
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {false, true, true, {"foo/", "foo/a.txt"}, {"foo/", "foo/a.txt"}, {}},
      {true, false, false, {"foo/", "foo/a.txt"}, {"foo/", "foo/foo/", "foo/foo/a.txt"}, {}},
      {true, true, false, {"foo/", "foo/a.txt"}, {"foo/", "foo/a.txt"}, {}},
      {true, true, true, {"foo/", "foo/a.txt"}, {"foo/", "foo/a.txt"}, {"foo/"}},
      {true, true, true, {"bar/", "bar/a.txt"}, {"bar/", "bar/a.txt"}, {"bar/"}},
      {true, true, true, {"a.txt", "b.txt"}, {"foo/", "foo/a.txt", "foo/b.txt"}, {"foo/"}},
      {true, false, true, {"bar/", "bar/a.txt"}, {"foo/", "foo/bar/", "foo/bar/a.txt"}, {"foo/"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    fs::remove_all(base);
    fs::create_directories(base);
    opener.opened.clear();
    panel.options[PanelOption::Folder] = c.folder;
    panel.options[PanelOption::DblFolder] = c.dbl;
    panel.options[PanelOption::FolderOpen] = c.open;
    unpacks(c.tree);
    const std::string p = archive("foo.lzh");
    run(std::vector<std::string>{p});
    std::vector<std::string> got = Entries(base);
    got.erase(std::remove(got.begin(), got.end(), "foo.lzh"), got.end());
    EXPECT_EQ(got, c.want) << "case " << i;
    std::vector<std::string> wantOpened;
    for (const std::string &o : c.opened) wantOpened.push_back(base + o);
    EXPECT_EQ(opener.opened, wantOpened) << "case " << i;
    EXPECT_EQ(window.lines, EventLog{}) << "case " << i;
  }
}

TEST_F(ExtractionRunTest, TheBaseFolderIsTheDeepestDroppedFolder) {
  panel.options[PanelOption::Folder] = true;
  unpacks({"x.txt"});
  const std::string a = archive("a.lzh"), b = archive("sub/deeper/b.lzh");
  run(std::vector<std::string>{a, b});
  EXPECT_TRUE(fs::exists(base + "sub/deeper/a/x.txt")) << "every archive goes into the deepest folder";
  EXPECT_TRUE(fs::exists(base + "sub/deeper/b/x.txt"));
  EXPECT_EQ(droppedFiles, (std::vector<std::string>{a, b}));
}

TEST_F(ExtractionRunTest, TheRunStartsHiddenAndEndsByItsOptions) {
  struct Case {
    bool errRep, fails, topMost, shown;
    EventLog end;  // the events after the last line
  };
  const Case cases[] = {
      {false, false, true, false, {"window unload", "panel topmost", "panel enable", "panel topmost"}},
      {false, false, false, false, {"window unload", "panel notopmost", "panel enable", "panel notopmost"}},
      {true, false, true, true, {"window show", "panel disable", "window topmost", "panel notopmost"}},
      {true, false, false, true, {"window show", "panel disable"}},
      {false, true, true, true, {"window show", "panel disable", "window topmost", "panel notopmost"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    log.clear();
    panel.options[PanelOption::ErrRep] = c.errRep;
    panel.options[PanelOption::TopMost] = c.topMost;
    libs.onCommand = [&](LibraryId, const std::string &) { return c.fails ? 1 : 0; };
    const std::string p = archive("a.zip", "PK");
    run(std::vector<std::string>{p});
    // panel 3000,1500 4050x2400; window 4820x3600
    const EventLog start = {"window hide", "window caption 解凍結果", "window clear", "window move 2615 900",
                            "panel notopmost"};
    EXPECT_EQ(EventLog(log.begin(), log.begin() + 5), start) << "case " << i;
    EXPECT_EQ(after(c.fails ? "window add ...of-these-tests/D/a.zip     ZIP     失敗！"
                            : "window add ...of-these-tests/D/a.zip     ZIP     OK"),
              c.end)
        << "case " << i;
    EXPECT_EQ(window.shown, c.shown) << "case " << i;
  }
}

TEST_F(ExtractionRunTest, AFailedArchiveIsReportedTheNextOneStillRunsAndTheWindowShows) {
  panel.options[PanelOption::Folder] = true;
  const std::string a = archive("a.cab", "MSCF"), b = archive("b.cab", "MSCF"), c = archive("c.cab", "MSCF");
  libs.onCommand = [&](LibraryId, const std::string &line) {
    WriteFile(WorkFolderOf(line) + "part.txt", "x");
    return line.find("b.cab") != std::string::npos ? 1 : 0;
  };
  run(std::vector<std::string>{a, b, c});
  EXPECT_EQ(window.lines, (std::vector<std::string>{"...of-these-tests/D/a.cab     CAB     OK",
                                                     "...of-these-tests/D/b.cab     CAB     失敗！",
                                                     "...of-these-tests/D/c.cab     CAB     OK"}));
  EXPECT_TRUE(window.shown) << "a failure shows the window whatever ErrRep says";
  EXPECT_TRUE(fs::exists(base + "b/part.txt")) << "a failed extraction is still renamed after its archive";
}

TEST_F(ExtractionRunTest, ADropWithoutAFileListOrAnEmptyOne) {
  run(std::nullopt);
  EXPECT_EQ(log, (EventLog{"critical そのアイコンはあかんわ: マイコンピュータやごみ箱はドロップしないでね(^-^;"}));
  log.clear();
  panel.options[PanelOption::ErrRep] = true;
  run(std::vector<std::string>{});
  EXPECT_TRUE(window.shown);
  EXPECT_TRUE(window.lines.empty());
  panel.options[PanelOption::ErrRep] = false;
  run(std::vector<std::string>{});
  EXPECT_FALSE(window.shown);
}

TEST_F(ExtractionRunTest, NamesThatWouldBreakTheQuotingNeverReachALibrary) {
  panel.options[PanelOption::Folder] = true;
  const std::string names[] = {"q\"uote.lzh", "line\nbreak.lzh", "carriage\rreturn.lzh", "x.lzh\" \"/tmp/evil"};
  // The list shows a line break as "?", so that one file stays one line.
  const std::string lines[] = {"...ese-tests/D/q\"uote.lzh     LZH     失敗！", "...tests/D/line?break.lzh     LZH     失敗！",
                               ".../D/carriage?return.lzh     LZH     失敗！", "...ts/D/x.lzh\" \"/tmp/evil     LZH     失敗！"};
  for (size_t i = 0; i < std::size(names); ++i) {
    log.clear();
    const std::string p = archive(names[i]);
    run(std::vector<std::string>{p});
    EXPECT_TRUE(libs.commands.empty()) << "case " << i;
    EXPECT_EQ(window.lines, (std::vector<std::string>{lines[i]})) << "case " << i;
    EXPECT_TRUE(window.shown) << "case " << i;
    EXPECT_FALSE(fs::exists(base + "~zttmp")) << "case " << i << ": no work folder is left behind";
    fs::remove(p);
  }
  // A base folder with a quote in it fails every file for the same reason.
  const std::string q = root + "q\"dir/a.zip";
  WriteFile(q, "PK");
  run(std::vector<std::string>{q});
  EXPECT_TRUE(libs.commands.empty());
  EXPECT_EQ(window.lines, (std::vector<std::string>{"...hese-tests/q\"dir/a.zip     ZIP     失敗！"}));

  // Everything else in a name travels verbatim, bytes as they are.
  const std::string odd = archive("sp ace $(x);`y`&\xff\xfe 資料.lzh");
  run(std::vector<std::string>{odd});
  ASSERT_EQ(libs.commands.size(), 1u);
  EXPECT_EQ(libs.commands[0].line, "x \"" + odd + "\" \"" + base + "~zttmp/\"");
}

TEST_F(ExtractionRunTest, AnUnwritableBaseFolderStopsTheRunWithTheMessage) {
  // With "Desktop" on and the desktop folder pointing at /proc, where no folder can be made.
  const std::string config = root + "config/";
  WriteFile(config + "user-dirs.dirs", "XDG_DESKTOP_DIR=\"/proc\"\n");
  const char *oldConfig = getenv("XDG_CONFIG_HOME");
  const std::string saved = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  panel.options[PanelOption::Folder] = true;
  panel.options[PanelOption::Desktop] = true;
  panel.options[PanelOption::ErrRep] = true;
  const std::string a = archive("a.lzh"), b = archive("b.lzh");
  run(std::vector<std::string>{a, b});
  oldConfig ? setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(services.messages.shown,
            (std::vector<std::pair<std::string, std::string>>{{"そこにはファイルの書き込みが出来ないようですな。", "解凍失敗"}}));
  EXPECT_TRUE(libs.commands.empty()) << "no file after the failure is handled";
  EXPECT_FALSE(window.shown) << "the result window stays hidden";
  EXPECT_EQ(log.back(), "panel topmost") << "the panel's z-order is restored";
}

TEST_F(ExtractionRunTest, AMissingDesktopFolderIsToldAndNothingIsWrittenToTheRoot) {
  const std::string config = root + "config/";
  const char *oldConfig = getenv("XDG_CONFIG_HOME");
  const std::string saved = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  panel.options[PanelOption::Desktop] = true;
  panel.options[PanelOption::Folder] = false;
  const std::string a = archive("a.lzh");

  WriteFile(config + "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + root + "no-such-desktop\"\n");
  run(std::vector<std::string>{a});
  ASSERT_EQ(services.messages.shown.size(), 1u);
  EXPECT_EQ(services.messages.shown[0], std::make_pair(std::string(kNoDesktopText), std::string("解凍失敗")));
  EXPECT_TRUE(libs.commands.empty()) << "nothing goes to '/' instead";
  EXPECT_FALSE(window.shown);
  EXPECT_EQ(log.back(), "panel topmost");

  // A desktop that exists receives the output.
  fs::create_directories(root + "Desk");
  WriteFile(config + "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + root + "Desk\"\n");
  panel.options[PanelOption::Folder] = true;
  unpacks({"x.txt"});
  run(std::vector<std::string>{a});
  oldConfig ? setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(fs::exists(root + "Desk/a/x.txt"));
}

TEST_F(ExtractionRunTest, ABusyLibraryEndsTheProgramBeforeItsCommand) {
  struct Case {
    std::string name, bytes;
    LibraryId lib;
    const char *message;
  };
  const Case cases[] = {
      {"a.lzh", "xx-lh5-", LibraryId::Unlha, "UnLhaが暴れています。いったんZemtropaを終了します。"},
      {"b.cab", "MSCF", LibraryId::Cab, "Cab32が暴れています。いったんZemtropaを終了します。"},
      {"c.zip", "PK", LibraryId::UnZip, "UnZipが暴れています。いったんZemtropaを終了します。"},
      {"d.rar", "Rar!", LibraryId::Unrar, "UnRarが暴れています。いったんZemtropaを終了します。"},
      {"e.gca", "GCA", LibraryId::UnGCA, "UnGCA32が暴れています。いったんZemtropaを終了します。"},
      {"f.001", "This_Is_Jack_File", LibraryId::Jack, "Jackが暴れています。いったんZemtropaを終了します。"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    services.messages.shown.clear();
    libs.runningValue = {{cases[i].lib, -1}};
    const std::string p = archive(cases[i].name, cases[i].bytes), next = archive("next.lzh");
    EXPECT_THROW(run(std::vector<std::string>{p, next}), ProgramEnded) << "case " << i;
    EXPECT_TRUE(libs.commands.empty()) << "case " << i;
    EXPECT_EQ(services.messages.shown,
              (std::vector<std::pair<std::string, std::string>>{{cases[i].message, "動作失敗"}})) << "case " << i;
    EXPECT_FALSE(window.shown) << "case " << i;
  }
  // Tar32, Yz1 and UnArj32j are asked during detection too: busy only at the command.
  const std::pair<LibraryId, const char *> libraryKinds[] = {
      {LibraryId::Tar, "Tar32"}, {LibraryId::Yz1, "Yz1"}, {LibraryId::Unarj, "UnArj32"}};
  for (const auto &[lib, name] : libraryKinds) {
    services.messages.shown.clear();
    libs.runningValue.clear();
    libs.onCheck = [&, lib = lib](LibraryId id, const std::string &, int) {
      if (id != lib) return 0;
      libs.runningValue = {{lib, -1}};
      return 1;
    };
    EXPECT_THROW(run(std::vector<std::string>{archive("g.bin", "??")}), ProgramEnded) << name;
    EXPECT_EQ(services.messages.shown.at(0).first, std::string(name) + "が暴れています。いったんZemtropaを終了します。");
  }
  EXPECT_GT(ServicesScope::endCount(), 0);
}

TEST_F(ExtractionRunTest, AnErrorInTheLoopStopsTheRunQuietlyAndRestoresThePanel) {
  const std::string a = archive("a.zip", "PK"), b = archive("b.zip", "PK"), c = archive("c.zip", "PK");
  libs.onCommand = [&](LibraryId, const std::string &line) -> int {
    if (line.find("b.zip") != std::string::npos) throw std::runtime_error("a folder operation failed");
    return 0;
  };
  panel.options[PanelOption::ErrRep] = true;
  run(std::vector<std::string>{a, b, c});
  EXPECT_EQ(libs.commands.size(), 2u) << "nothing after the error is handled";
  EXPECT_FALSE(window.shown);
  EXPECT_TRUE(services.messages.shown.empty());
  EXPECT_EQ(EventLog(log.end() - 4, log.end()), (EventLog{"window unload", "panel topmost", "panel enable", "panel topmost"}));
}

TEST_F(ExtractionRunTest, AnUnreadableFileIsAFailureAndTheRunGoesOn) {
  const std::string next = archive("n.zip", "PK");
  run(std::vector<std::string>{"/proc/self/mem", next});
  EXPECT_EQ(window.lines, (std::vector<std::string>{"           /proc/self/mem     UnKnown     失敗！",
                                                     "...of-these-tests/D/n.zip     ZIP     OK"}));
  EXPECT_TRUE(window.shown);
}

TEST_F(ExtractionRunTest, TheLineShowsTheKindFoundAfterTheExtraction) {
  const std::string p = archive("parts.001", "This_Is_Jack_File");
  libs.onCommand = [&](LibraryId, const std::string &) {
    WriteFile(p, "PK");  // the joined result now starts like a ZIP archive
    return 0;
  };
  panel.options[PanelOption::ErrRep] = true;
  run(std::vector<std::string>{p});
  EXPECT_EQ(window.lines, (std::vector<std::string>{"...hese-tests/D/parts.001     ZIP     OK"}));
}

TEST_F(ExtractionRunTest, AFailedExtractionLeavesTheUsersFilesAsTheyWere) {
  WriteFile(base + "foo/mine.txt", "mine");
  WriteFile(base + "keep.txt", "keep");
  const std::string p = archive("foo.lzh");
  for (const bool folder : {false, true}) {
    panel.options[PanelOption::Folder] = folder;
    panel.options[PanelOption::DblFolder] = true;
    unpacks({"foo/", "foo/half.txt"}, 1);
    run(std::vector<std::string>{p});
    EXPECT_EQ(ReadFile(base + "foo/mine.txt"), "mine") << "Folder " << folder;
    EXPECT_EQ(ReadFile(base + "keep.txt"), "keep") << "Folder " << folder;
    EXPECT_EQ(window.lines, (std::vector<std::string>{"...-these-tests/D/foo.lzh     LZH     失敗！"}));
  }
  EXPECT_TRUE(fs::exists(base + "foo_1/half.txt")) << "with Folder on the output went into a free name";
}

}  // namespace
}  // namespace zt::testing
