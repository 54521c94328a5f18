#include "compress/compression_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "compress/format_table.h"
#include "compress/response_file.h"
#include "compression_fixture.h"

namespace fs = std::filesystem;

namespace zt::testing {
namespace {

// The texts between double quotes, in order: -r "/o/~zt.tmp" "@/app/zemtropa.tmp" -> {/o/~zt.tmp, @/app/...}.
std::vector<std::string> QuotedArgs(const std::string &line) {
  std::vector<std::string> args;
  for (std::size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open + 1)) {
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) break;
    args.push_back(line.substr(open + 1, close - open - 1));
    open = close;
  }
  return args;
}

std::vector<std::string> Entries(const std::string &folder) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(folder))
    out.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

// A library table that packs the way the real ones are told to: it reads the response file it is given,
// writes the archive where the command says, makes the program of a self-extracting call, and cuts a file
// into one piece for the splitter.
class PackingLibraries {
 public:
  explicit PackingLibraries(EventLog &log) : fake(log) { reset(); }
  // As new, for the next case of a table.
  void reset() {
    fake.onCommand = [this](LibraryId id, const std::string &line) { return pack(id, line); };
    fake.commands.clear();
    fake.runningValue.clear();
    results.clear();
    leavesPartial = false;
    intruder.reset();
    responses.clear();
    responsePaths.clear();
    programs = pieces = 0;
  }
  int pack(LibraryId id, const std::string &line) {
    const std::vector<std::string> args = QuotedArgs(line);
    int result = 0;
    if (auto it = results.find(responses.size() + programs + pieces); it != results.end()) result = it->second;
    if (id == LibraryId::Jack) {
      ++pieces;
      if (result == 0) WriteFile(args.at(1) + FileNameOfPath(args.at(0)) + ".001", "piece of " + args.at(0));
      return result;
    }
    if (line.starts_with("s -x1 ") || line.starts_with("-f -w ")) {
      ++programs;
      if (result == 0) WriteFile(StripExtension(args.at(0)) + ".exe", "program from " + ReadFile(args.at(0)));
      return result;
    }
    const std::string responsePath = args.back().substr(1);
    responsePaths.push_back(responsePath);
    responses.push_back(ReadFile(responsePath));
    std::string archive = args.size() > 1 ? args.at(0) : std::string();
    if (id == LibraryId::Unlha) {  // the archive is the quoted second line of the response file
      const std::string &text = responses.back();
      const std::size_t from = text.find("\r\n") + 3;
      archive = text.substr(from, text.find('"', from) - from);
    }
    if (intruder) WriteFile(*intruder, "someone else's");
    if (result == 0 || leavesPartial) WriteFile(archive, "archive of " + responses.back());
    return result;
  }

  FakeLibraries fake;
  std::map<std::size_t, int> results;  // by call number from 0: what that call returns
  bool leavesPartial = false;          // a failing packer leaves its half-written archive
  std::optional<std::string> intruder;  // a file that appears while the packer works
  std::vector<std::string> responses, responsePaths;
  std::size_t programs = 0, pieces = 0;
};

class CompressionRunTest : public CompressionFixture {
 protected:
  CompressionRunTest() : CompressionFixture(AllLibraries()) {}
  void SetUp() override {
    CompressionFixture::SetUp();
    panel.options[PanelOption::TopMost] = true;
    WriteFile(base + "a.txt", "text a");
    fs::create_directories(base + "pics");
    WriteFile(base + "pics/p.bmp", "BM");
  }
  CompressionEnd run(std::vector<std::string> dropped = {}) {
    if (dropped.empty()) dropped = {base + "a.txt", base + "pics"};
    return runWith(libs.fake, std::move(dropped));
  }
  // The lines the run wrote, also once the window has been unloaded unseen.
  std::vector<std::string> added() const {
    std::vector<std::string> lines;
    for (const std::string &e : log)
      if (e.starts_with("window add ")) lines.push_back(e.substr(11));
    return lines;
  }
  std::string stored() const { return ReadSetting("Main", "DefaultArcType", "(none)"); }
  bool called() const { return !libs.fake.commands.empty(); }

  PackingLibraries libs{log};
};

TEST_F(CompressionRunTest, EachFormatSendsItsCommandLinesAndEndsUnderTheTypedName) {
  struct Case {
    std::string format, file, code, label;
    LibraryId lib;
    std::vector<std::string> lines;  // R = the response file, O = the output folder with '/'
  };
  const Case cases[] = {
      {"Lha", "backup.lzh", "LHA", "LZH", LibraryId::Unlha, {"\"@R\""}},
      {"DOS用 DosSFX 自己解凍", "backup.exe", "LHD", "LZH", LibraryId::Unlha,
       {"\"@R\"", "s -x1 \"O~zt.tmp\" \"O\""}},
      {"Win3.1用 WinSFX 自己解凍", "backup.exe", "LH16", "LZH", LibraryId::Unlha, {"\"@R\"", "s -x1 \"O~zt.tmp\" -jw"}},
      {"Win3.1用 WinSFXM 自己解凍", "backup.exe", "LH16M", "LZH", LibraryId::Unlha,
       {"\"@R\"", "s -x1 \"O~zt.tmp\" -jw3"}},
      {"Win9x/NT用 WinSFX 自己解凍", "backup.exe", "LH32", "LZH", LibraryId::Unlha, {"\"@R\"", "s -x1 \"O~zt.tmp\" -gw"}},
      {"Win9x/NT用 WinSFXM 自己解凍", "backup.exe", "LH32M", "LZH", LibraryId::Unlha,
       {"\"@R\"", "s -x1 \"O~zt.tmp\" -gw3"}},
      {"Cab", "backup.cab", "CAB", "Cab", LibraryId::Cab, {"-a -r \"O~zt.cab\" \"@R\""}},
      {"Cab 自己解凍", "backup.exe", "CAS", "Cab", LibraryId::Cab, {"-a -r \"O~zt.cab\" \"@R\"", "-f -w \"O~zt.cab\""}},
      {"Zip", "backup.zip", "ZIP", "Zip", LibraryId::Zip, {"-r \"O~zt.tmp\" \"@R\""}},
      {"Tar", "backup.tar", "TAR", "Tar", LibraryId::Tar, {"-cvf \"O~zt.tmp\" \"@R\""}},
      {"Tar(gzip)", "backup.tgz", "TAG", "TGZ", LibraryId::Tar, {"-czf \"O~zt.tmp\" \"@R\""}},
      {"Tar(bzip2)", "backup.bz2", "TAB", "Bz2", LibraryId::Tar, {"-cBf \"O~zt.tmp\" \"@R\""}},
  };
  const std::string items = "\"a.txt\"\r\n\"pics/*.*\"\r\n";
  const std::string response = app + "zemtropa.tmp";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    libs.reset();
    log.clear();
    dialog.format = c.format;
    dialog.unloaded = false;
    ASSERT_EQ(run(), CompressionEnd::Finished) << c.format;

    std::vector<std::string> want;
    for (std::string line : c.lines) {
      for (std::size_t at; (at = line.find("@R")) != std::string::npos;) line.replace(at + 1, 1, response);
      for (std::size_t at; (at = line.find("\"O")) != std::string::npos;) line.replace(at + 1, 1, base);
      want.push_back(line);
    }
    ASSERT_EQ(libs.fake.commands.size(), want.size()) << c.format;
    for (std::size_t k = 0; k < want.size(); ++k) {
      const auto &cmd = libs.fake.commands[k];
      EXPECT_EQ(cmd.id, c.lib) << c.format;
      EXPECT_EQ(cmd.line, want[k]) << c.format << " call " << k;
      EXPECT_EQ(cmd.owner, 0xd1a1u) << c.format << ": the dialog owns the packer's windows";
      EXPECT_EQ(cmd.size, 65535u);
      EXPECT_TRUE(cmd.bufferZeroed);
      EXPECT_EQ(cmd.cwd + "/", base) << c.format << ": the entries are relative to the items' folder";
      const auto at = std::find(log.begin(), log.end(), "command " + Prefix(c.lib) + " " + cmd.line);
      ASSERT_NE(at, log.begin());
      EXPECT_EQ(*(at - 1), "running " + Prefix(c.lib)) << c.format << ": the busy test comes right before";
    }
    const bool lha = c.lib == LibraryId::Unlha;
    ASSERT_EQ(libs.responses.size(), 1u);
    EXPECT_EQ(libs.responses[0], (lha ? "a -x1 -r2\r\n\"" + base + "~zt.tmp\"\r\n" : std::string()) + items) << c.format;
    EXPECT_FALSE(fs::exists(response)) << c.format << ": the response file goes with the run";

    const std::string made = ReadFile(base + c.file);
    EXPECT_EQ(made, (c.lines.size() == 2 ? "program from " : "") + std::string("archive of ") + libs.responses[0])
        << c.format;
    EXPECT_EQ(Entries(base), (std::vector<std::string>{"a.txt", c.file, "pics/"})) << c.format << ": no ~zt file is left";
    EXPECT_EQ(stored(), c.code);
    EXPECT_TRUE(dialog.unloaded);
    EXPECT_TRUE(window.unloaded) << "all went well and 常に圧縮結果を表示 is off: nothing is shown";
    EXPECT_EQ(fs::current_path().string() + "/", app) << c.format << ": the working folder goes back home";
    EXPECT_EQ(log.back(), "panel enable");
    EXPECT_TRUE(panel.enabled);
    EXPECT_TRUE(panel.topMost);
    fs::remove(base + c.file);
  }
}

TEST_F(CompressionRunTest, TheResultLineAndWhenTheWindowShows) {
  panel.options[PanelOption::ErrRepPac] = true;
  run();
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + "backup.lzh", "LZH", "OK")}));
  EXPECT_EQ(window.caption, "圧縮結果");
  EXPECT_TRUE(window.shown) << "常に圧縮結果を表示 shows a run that went well";
  EXPECT_FALSE(panel.enabled);
  EXPECT_TRUE(window.topMost);
  EXPECT_FALSE(panel.topMost) << "the result window takes the topmost band from the panel";
  const auto hide = std::find(log.begin(), log.end(), "window hide");
  const auto call = std::find_if(log.begin(), log.end(), [](const std::string &e) { return e.starts_with("command"); });
  EXPECT_LT(hide, call) << "the window is prepared unseen before the library works";
  EXPECT_EQ(std::count(log.begin(), log.end(), "window show"), 1);

  // A name typed with spaces around it is shown without them; the file keeps them, as typed.
  log.clear();
  window.unload();
  dialog.name = " spaced ";
  run();
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + "spaced .lzh", "LZH", "OK")}));
  EXPECT_TRUE(fs::exists(base + " spaced .lzh"));
}

TEST_F(CompressionRunTest, TheTypedNameKeepsAnExtensionInEitherExactForm) {
  struct Case {
    std::string format, typed, want;
  };
  const Case cases[] = {
      {"Lha", "a", "a.lzh"},           {"Lha", "a.lzh", "a.lzh"},          {"Lha", "a.LZH", "a.LZH"},
      {"Lha", "a.Lzh", "a.Lzh.lzh"},   {"Zip", "x.zip.bak", "x.zip.bak.zip"}, {"Tar(gzip)", "x.tar.gz", "x.tar.gz.tgz"},
      {"Tar(bzip2)", "x.BZ2", "x.BZ2"}, {"Cab 自己解凍", "setup", "setup.exe"}, {"Zip", "zip", "zip.zip"},
      {"Tar", "写真.tar", "写真.tar"},
  };
  for (const Case &c : cases) {
    const CompressionFormat *f = FormatOfListText(c.format);
    ASSERT_NE(f, nullptr) << c.format;
    EXPECT_EQ(WithExtension(c.typed, *f), c.want) << c.format << " " << c.typed;
  }
}

TEST_F(CompressionRunTest, AnEmptyNameOrOneInUseKeepsTheDialogOpenAndWritesNothing) {
  // Anything under the name stops the run: a plain file, a folder, a hidden file, a dangling link.
  struct Case {
    std::string typed;
    std::function<void()> make;
    std::optional<std::pair<std::string, std::string>> message;
  };
  const auto taken = [](const std::string &name) {
    return std::make_pair("「" + name + "」は既に存在しています。", std::string("そのファイル名は使用できません"));
  };
  const Case cases[] = {
      {"", [] {}, std::nullopt},
      {"   ", [] {}, std::nullopt},
      {"old", [&] { WriteFile(base + "old.lzh", "mine"); }, taken("old.lzh")},
      {"dir.lzh", [&] { fs::create_directories(base + "dir.lzh"); }, taken("dir.lzh")},
      {".hidden", [&] { WriteFile(base + ".hidden.lzh", "mine"); }, taken(".hidden.lzh")},
      {"link", [&] { fs::create_symlink(root + "nowhere", base + "link.lzh"); }, taken("link.lzh")},
      {"sub/x", [] {}, std::make_pair(std::string("「sub/x.lzh」はファイル名に使えない文字を含んでいます。"),
                                      std::string("そのファイル名は使用できません"))},
      {"q\"uote", [] {}, std::make_pair(std::string("「q\"uote.lzh」はファイル名に使えない文字を含んでいます。"),
                                        std::string("そのファイル名は使用できません"))},
  };
  for (const Case &c : cases) {
    c.make();
    const auto before = Entries(base);
    log.clear();
    services.messages.shown.clear();
    dialog.name = c.typed;
    EXPECT_EQ(run(), CompressionEnd::DialogOpen) << c.typed;
    EXPECT_FALSE(called()) << c.typed;
    EXPECT_FALSE(dialog.unloaded) << c.typed;
    EXPECT_EQ(Entries(base), before) << c.typed << ": nothing is replaced or added";
    EXPECT_TRUE(Entries(app).empty()) << c.typed << ": no response file, no setting";
    EXPECT_EQ(std::count(log.begin(), log.end(), "window hide"), 0) << c.typed << ": the result window is untouched";
    if (c.message) {
      ASSERT_EQ(services.messages.shown.size(), 1u) << c.typed;
      EXPECT_EQ(services.messages.shown[0], *c.message);
    } else {
      EXPECT_TRUE(services.messages.shown.empty()) << c.typed << ": an empty name is silent";
    }
  }
  // The name box is disabled for "何もしない": an empty name is no reason to stop then.
  dialog.format = "何もしない";
  dialog.nameEnabled = false;
  dialog.name = "";
  EXPECT_EQ(run({base + "a.txt"}), CompressionEnd::Finished);
  EXPECT_EQ(stored(), "NOT");
}

TEST_F(CompressionRunTest, TheTemporaryNameIsFreeInAllItsForms) {
  struct Case {
    std::vector<std::string> present;
    std::string want;
  };
  const Case cases[] = {
      {{}, "~zt.tmp"},
      {{"~zt.tmp"}, "~zt1.tmp"},
      {{"~zt.tmp", "~zt1.tmp"}, "~zt2.tmp"},
      {{"~zt.cab"}, "~zt1.tmp"},
      {{"~zt.exe", "~zt1.cab"}, "~zt2.tmp"},
      {{"~zt.tmp/"}, "~zt1.tmp"},  // a folder of that name
      {{"~zt2.tmp"}, "~zt.tmp"},
  };
  for (const Case &c : cases) {
    const std::string folder = root + "t" + std::to_string(&c - cases) + "/";
    fs::create_directories(folder);
    for (const std::string &p : c.present) {
      if (p.ends_with('/')) fs::create_directories(folder + p);
      else WriteFile(folder + p, "x");
    }
    EXPECT_EQ(UniqueTempName(folder), c.want) << "case " << (&c - cases);
  }

  // The run writes under the free name and leaves the others as they were.
  WriteFile(base + "~zt.tmp", "keep 1");
  WriteFile(base + "~zt1.cab", "keep 2");
  dialog.format = "Cab";
  run();
  ASSERT_EQ(libs.fake.commands.size(), 1u);
  EXPECT_EQ(QuotedArgs(libs.fake.commands[0].line).at(0), base + "~zt2.cab");
  EXPECT_EQ(ReadFile(base + "~zt.tmp"), "keep 1");
  EXPECT_EQ(ReadFile(base + "~zt1.cab"), "keep 2");
  EXPECT_TRUE(fs::exists(base + "backup.cab"));
}

TEST_F(CompressionRunTest, NoFreeTemporaryNameFailsWithoutCallingALibrary) {
  WriteFile(base + "~zt.tmp", "");
  for (int i = 1; i <= 9999; ++i) WriteFile(base + "~zt" + std::to_string(i) + (i % 3 ? ".tmp" : ".exe"), "");
  EXPECT_EQ(UniqueTempName(base), "");
  run();
  EXPECT_FALSE(called());
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + "backup.lzh", "LZH", "失敗！")}));
  EXPECT_TRUE(window.shown) << "a failure is shown";
  EXPECT_FALSE(fs::exists(base + "backup.lzh"));
  EXPECT_EQ(stored(), "(none)");
  EXPECT_TRUE(Entries(app).empty()) << "no response file is left";
}

TEST_F(CompressionRunTest, TheFinalRenameNeverReplacesWhatAppearedMeanwhile) {
  for (const std::string format : {"Zip", "Win9x/NT用 WinSFX 自己解凍"}) {
    const std::string want = format == "Zip" ? "backup.zip" : "backup.exe";
    fs::remove(base + want);
    libs.reset();
    libs.intruder = base + want;  // written while the packer works, after the name was checked
    dialog.format = format;
    dialog.split = true;
    dialog.deleteAfterSplit = true;
    run();
    EXPECT_EQ(ReadFile(base + want), "someone else's") << format << ": never replaced";
    EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + want, format == "Zip" ? "Zip" : "LZH", "失敗！")}))
        << format << ": the archive is not under its name, so the run did not succeed";
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(libs.pieces, 0u) << format << ": someone else's file is neither split nor deleted";
    if (format == "Zip") {
      EXPECT_TRUE(ReadFile(base + "~zt.tmp").starts_with("archive of")) << "the archive stays under its temporary name";
    } else {
      EXPECT_TRUE(ReadFile(base + "~zt.exe").starts_with("program from")) << "the program stays under its temporary name";
    }
    fs::remove(base + "~zt.tmp");
    fs::remove(base + "~zt.exe");
  }
}

TEST_F(CompressionRunTest, AFailedArchiveStepShowsTheWindowAndLeavesThePartialArchive) {
  libs.results[0] = 3;
  libs.leavesPartial = true;
  dialog.format = "Tar(gzip)";
  dialog.split = true;
  dialog.deleteAfterSplit = true;
  run();
  EXPECT_EQ(libs.fake.commands.size(), 1u) << "no split after a failed archive";
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + "backup.tgz", "TGZ", "失敗！")}));
  EXPECT_TRUE(window.shown) << "shown although 常に圧縮結果を表示 is off";
  EXPECT_FALSE(panel.enabled);
  EXPECT_TRUE(fs::exists(base + "~zt.tmp")) << "whatever the library left stays under the temporary name";
  EXPECT_FALSE(fs::exists(base + "backup.tgz"));
  EXPECT_EQ(stored(), "(none)") << "the format is saved only after success";
  EXPECT_FALSE(fs::exists(app + "zemtropa.tmp"));
}

TEST_F(CompressionRunTest, AFailedSelfExtractingStepStillTidiesAndIsReported) {
  libs.results[1] = 1;  // the second call
  dialog.format = "Cab 自己解凍";
  dialog.split = true;
  run();
  ASSERT_EQ(libs.fake.commands.size(), 2u) << "no split of a program that was not made";
  EXPECT_EQ(libs.fake.commands[1].cwd + "/", base) << "the second call runs in the output folder";
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + "backup.exe", "Cab", "失敗！")}));
  EXPECT_TRUE(window.shown);
  EXPECT_FALSE(fs::exists(base + "~zt.cab")) << "the intermediate archive is deleted whatever the second call said";
  EXPECT_EQ(services.messages.shown,
            (std::vector<std::pair<std::string, std::string>>{{"コピーまたは移動元が存在しません", "DelFile"}}))
      << "the rename of the missing program is still tried, and says so";
  EXPECT_EQ(stored(), "CAS");
}

TEST_F(CompressionRunTest, SplittingAndTheDeleteAfterwards) {
  struct Case {
    std::string format, type;
    bool split, deleteAfter;
    int jackResult;
    std::string wantLine;        // the splitter's command: F = the file, O = the output folder
    bool archiveKept, pieceMade;
    std::string verdict;
  };
  const Case cases[] = {
      {"Lha", "-1", true, false, 0, "-r -m1 -v:1423 \"OF\" \"O\"", true, true, "OK"},
      {"Lha", "0", true, true, 0, "-r -m0 -v:1423 \"OF\" \"O\"", false, true, "OK"},
      {"Zip", "", true, true, 0, "-r -m1 -v:1423 \"OF\" \"O\"", false, true, "OK"},  // nothing stored: self-joining
      {"Zip", "-1", true, true, 7, "-r -m1 -v:1423 \"OF\" \"O\"", true, false, "失敗！"},  // a failed split keeps it
      {"Zip", "-1", false, true, 0, "", true, false, "OK"},  // delete without split: the archive stays
  };
  for (const Case &c : cases) {
    const std::string file = c.format == "Lha" ? "backup.lzh" : "backup.zip";
    fs::remove(base + file);
    fs::remove(base + file + ".001");
    fs::remove(app + "Zemtropa.ini");
    if (!c.type.empty()) WriteSetting("Jack", "JackRipType", c.type);
    libs.reset();
    log.clear();
    libs.results[1] = c.jackResult;
    dialog.format = c.format;
    dialog.split = c.split;
    dialog.deleteAfterSplit = c.deleteAfter;
    run();
    const std::string what = c.format + " type " + c.type;
    if (c.wantLine.empty()) {
      EXPECT_EQ(libs.fake.commands.size(), 1u) << what;
    } else {
      ASSERT_EQ(libs.fake.commands.size(), 2u) << what;
      std::string want = c.wantLine;
      want.replace(want.find("\"OF\""), 4, "\"" + base + file + "\"");
      want.replace(want.find("\"O\""), 3, "\"" + base + "\"");
      EXPECT_EQ(libs.fake.commands[1].id, LibraryId::Jack);
      EXPECT_EQ(libs.fake.commands[1].line, want) << what;
      EXPECT_EQ(libs.fake.commands[1].owner, 0x5eedu) << what << ": the panel owns the splitter's windows";
      EXPECT_EQ(std::count(log.begin(), log.end(), "running Jack"), 0) << "the splitter is not asked whether it is busy";
    }
    EXPECT_EQ(fs::exists(base + file), c.archiveKept) << what;
    EXPECT_EQ(fs::exists(base + file + ".001"), c.pieceMade) << what;
    EXPECT_EQ(added(), (std::vector<std::string>{WantedLine(base + file, c.format == "Lha" ? "LZH" : "Zip", c.verdict)}))
        << what;
  }
}

TEST_F(CompressionRunTest, SplitOnlySplitsTheDroppedFileAndNeverDeletesIt) {
  const std::string desk = root + "Desk/";
  fs::create_directories(desk);
  DesktopAt desktop(root + "config/", root + "Desk");
  panel.options[PanelOption::Desktop] = true;
  dialog.format = "何もしない";
  dialog.nameEnabled = false;
  dialog.name = "";
  dialog.split = true;
  dialog.deleteAfterSplit = true;
  dialog.splitSize = "711";
  run({base + "a.txt"});
  ASSERT_EQ(libs.fake.commands.size(), 1u);
  EXPECT_EQ(libs.fake.commands[0].line, "-r -m1 -v:711 \"" + base + "a.txt\" \"" + desk + "\"")
      << "the dropped file itself, pieces to the desktop";
  EXPECT_EQ(ReadFile(base + "a.txt"), "text a") << "the dropped file is never deleted";
  EXPECT_TRUE(fs::exists(desk + "a.txt.001"));
  EXPECT_EQ(added(), (std::vector<std::string>{WantedLine(desk + "a.txt", "", "OK")})) << "an empty format column";
  EXPECT_EQ(stored(), "NOT");
  EXPECT_TRUE(Entries(app) == std::vector<std::string>{"Zemtropa.ini"}) << "no response file for no archive";

  // Without the splitter, "何もしない" calls nothing at all.
  availability.set(LibraryId::Jack, false);
  libs.reset();
  run({base + "a.txt"});
  EXPECT_FALSE(called());
}

TEST_F(CompressionRunTest, AFormatWhoseLibraryIsAbsentCallsNothing) {
  availability.set(LibraryId::Tar, false);
  dialog.format = "Tar(bzip2)";
  run();
  EXPECT_FALSE(called());
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + "backup.bz2", "Bz2", "失敗！")}));
  EXPECT_FALSE(fs::exists(app + "zemtropa.tmp"));
}

TEST_F(CompressionRunTest, NoEntrySelectedCallsNothingAndSavesNothing) {
  dialog.format = "";
  panel.options[PanelOption::ErrRepPac] = true;
  run();
  EXPECT_FALSE(called());
  EXPECT_EQ(stored(), "(none)");
  EXPECT_TRUE(dialog.unloaded);
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + "backup", "", "OK")}));
  EXPECT_TRUE(window.shown);
}

TEST_F(CompressionRunTest, TheDesktopReceivesTheArchiveWhileEntriesStayRelativeToTheItems) {
  const std::string desk = root + "デスク/";
  fs::create_directories(desk);
  DesktopAt desktop(root + "config/", root + "デスク");
  panel.options[PanelOption::Desktop] = true;
  run();
  ASSERT_EQ(libs.responses.size(), 1u);
  EXPECT_EQ(libs.responses[0], "a -x1 -r2\r\n\"" + desk + "~zt.tmp\"\r\n\"a.txt\"\r\n\"pics/*.*\"\r\n");
  EXPECT_EQ(libs.fake.commands[0].cwd + "/", base);
  EXPECT_TRUE(fs::exists(desk + "backup.lzh"));
  EXPECT_FALSE(fs::exists(base + "backup.lzh"));

  // A file of that name on the desktop stops the run with the message; the items' folder is no matter.
  services.messages.shown.clear();
  libs.reset();
  EXPECT_EQ(run(), CompressionEnd::DialogOpen);
  EXPECT_FALSE(called());
  EXPECT_EQ(services.messages.shown.at(0).first, "「backup.lzh」は既に存在しています。");
}

TEST_F(CompressionRunTest, NoDesktopFolderIsToldAndNothingGoesToTheRoot) {
  for (const std::string &missing : {root + "no-such-desktop", std::string()}) {
    DesktopAt desktop(root + "config/", missing);
    panel.options[PanelOption::Desktop] = true;
    services.messages.shown.clear();
    EXPECT_EQ(run(), CompressionEnd::DialogOpen) << "'" << missing << "'";
    EXPECT_FALSE(called()) << "'" << missing << "'";
    EXPECT_EQ(services.messages.shown,
              (std::vector<std::pair<std::string, std::string>>{
                  {"デスクトップフォルダが見つかりません。「Desktop」を外すか、デスクトップフォルダを作ってください。",
                   "圧縮失敗"}}));
    EXPECT_FALSE(dialog.unloaded) << "the choice stays for another try";
  }
}

TEST_F(CompressionRunTest, ItemsFromSeveralFoldersAreListedBelowTheirCommonFolder) {
  WriteFile(root + "D/x/one.txt", "1");
  WriteFile(root + "D/xy/two.txt", "2");
  fs::create_directories(root + "D/xy/deep/sub");
  WriteFile(root + "D/.dot", "hidden");
  run({root + "D/x/one.txt", root + "D/xy/deep/sub", root + "D/.dot", root + "D/xy/two.txt"});
  ASSERT_EQ(libs.responses.size(), 1u);
  EXPECT_EQ(libs.responses[0], "a -x1 -r2\r\n\"" + base + "~zt.tmp\"\r\n\"x/one.txt\"\r\n\"xy/deep/sub/*.*\"\r\n"
                                "\".dot\"\r\n\"xy/two.txt\"\r\n")
      << "every item below the common folder, a hidden file as a file";
  EXPECT_EQ(libs.fake.commands[0].cwd + "/", base);
  EXPECT_TRUE(fs::exists(base + "backup.lzh")) << "the archive goes into the common folder";

  EXPECT_EQ(CommonFolderOf({"/d/a.txt", "/d/pics"}), "/d/");
  EXPECT_EQ(CommonFolderOf({"/r/x/1.txt", "/r/xy/2.txt"}), "/r/");
  EXPECT_EQ(CommonFolderOf({"/r/x/1.txt", "/r/x/y/2.txt"}), "/r/x/");
  EXPECT_EQ(CommonFolderOf({"/a", "/b/c"}), "/");
  EXPECT_EQ(CommonFolderOf({}), "");
}

TEST_F(CompressionRunTest, ResponseFilesArePrivateToTheirRun) {
  // Another copy of the program is packing from the same program folder at this moment.
  WriteFile(app + "zemtropa.tmp", "\"other copy's item\"\r\n");
  run();
  ASSERT_EQ(libs.responsePaths.size(), 1u);
  EXPECT_EQ(libs.responsePaths[0], app + "zemtropa1.tmp");
  EXPECT_EQ(libs.fake.commands[0].line, "\"@" + app + "zemtropa1.tmp\"");
  EXPECT_EQ(ReadFile(app + "zemtropa.tmp"), "\"other copy's item\"\r\n") << "the other run's list is untouched";
  EXPECT_FALSE(fs::exists(app + "zemtropa1.tmp")) << "its own is gone";

  // Made for the user only, and never through a link planted under the name.
  fs::remove(app + "zemtropa.tmp");
  fs::create_symlink(root + "elsewhere", app + "zemtropa.tmp");
  libs.reset();
  libs.fake.onCommand = [&](LibraryId, const std::string &line) {
    struct stat st {};
    EXPECT_EQ(::stat(QuotedArgs(line).at(0).substr(1).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    return 0;
  };
  fs::remove(base + "backup.lzh");
  run();
  EXPECT_FALSE(fs::exists(root + "elsewhere")) << "the link was not followed";
  EXPECT_EQ(libs.fake.commands.at(0).line, "\"@" + app + "zemtropa1.tmp\"");

  // With no response file to be had, nothing is called and the run says it failed.
  fs::remove(app + "zemtropa.tmp");
  fs::permissions(app, fs::perms::owner_read | fs::perms::owner_exec);
  libs.reset();
  fs::remove(base + "backup.lzh");
  run();
  fs::permissions(app, fs::perms::owner_all);
  if (::geteuid() != 0) {
    EXPECT_FALSE(called());
    EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + "backup.lzh", "LZH", "失敗！")}));
  }
}

TEST_F(CompressionRunTest, ABusyLibraryEndsTheProgramAndTakesTheResponseFileAlong) {
  for (const std::string format : {"Zip", "Win3.1用 WinSFX 自己解凍"}) {
    const LibraryId id = format == "Zip" ? LibraryId::Zip : LibraryId::Unlha;
    log.clear();
    libs.reset();
    services.messages.shown.clear();
    std::size_t runningAsked = 0;
    const bool busyAtSecond = id == LibraryId::Unlha;
    libs.fake.runningValue[id] = busyAtSecond ? 0 : -1;
    if (busyAtSecond) {
      libs.fake.onCommand = [&](LibraryId lib, const std::string &line) {
        libs.fake.runningValue[id] = -1;  // busy by the time the second call is due
        return libs.pack(lib, line);
      };
    }
    dialog.format = format;
    const int ends = ServicesScope::endCount();
    EXPECT_THROW(run(), ProgramEnded) << format;
    runningAsked = std::count(log.begin(), log.end(), "running " + Prefix(id));
    EXPECT_EQ(runningAsked, busyAtSecond ? 2u : 1u) << format;
    EXPECT_EQ(libs.fake.commands.size(), busyAtSecond ? 1u : 0u) << format;
    EXPECT_EQ(services.messages.shown.at(0).second, "動作失敗");
    EXPECT_EQ(services.messages.shown.at(0).first,
              std::string(id == LibraryId::Zip ? "Zip32j" : "UnLha") + "が暴れています。いったんZemtropaを終了します。");
    EXPECT_EQ(ServicesScope::endCount(), ends + 1);
    EXPECT_FALSE(fs::exists(app + "zemtropa.tmp")) << format << ": removed before the end, not left behind";
    EXPECT_EQ(std::count(log.begin(), log.end(), "dialog unload"), 0);
  }
}

}  // namespace
}  // namespace zt::testing
