// The extraction run end to end with the real libraries of the program folder, on archives from other
// people's machines and on archives the independent tools make; outputs are compared with what bsdtar or
// 7zz unpack from the same archive.
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "extraction_fixture.h"
#include "real_runs.h"

namespace fs = std::filesystem;

namespace zt::testing {
namespace {

class RealExtractionTest : public ExtractionFixture {
 protected:
  RealExtractionTest() : ExtractionFixture(RealAvailability()) {}
  void SetUp() override {
    makeBase("D");
    SetAppFolder(ZT_PROGRAM_DIR "/");
    panel.options[PanelOption::Folder] = true;
    panel.options[PanelOption::DblFolder] = true;
    panel.options[PanelOption::ErrRep] = true;  // the window keeps its lines for the checks
  }
  std::string corpus(const std::string &name, const std::string &to = "") {
    const std::string target = (to.empty() ? base : to) + name;
    fs::create_directories(fs::path(target).parent_path());
    fs::copy_file(ZT_TEST_DATA "/runs/" + name, target, fs::copy_options::overwrite_existing);
    return target;
  }
  // What the reference tool unpacks from the archive, in a folder of its own.
  std::map<std::string, std::string> reference(const std::string &tool, const std::string &archive) {
    const std::string ref = root + "ref" + std::to_string(++refs) + "/";
    fs::create_directories(ref);
    if (!HaveTool(tool)) ADD_FAILURE() << tool << " is missing";
    if (tool == "7zz") EXPECT_TRUE(Shell("7zz x -y -o" + Quote(ref) + " " + Quote(archive))) << archive;
    else if (tool == "unar") (void)Shell("unar -q -f -D -o " + Quote(ref) + " " + Quote(archive));  // its status: see the caller
    else EXPECT_TRUE(Shell("cd " + Quote(ref) + " && LC_ALL=C.UTF-8 bsdtar -xf " + Quote(archive))) << archive;
    return Snapshot(ref);
  }
  void run(std::vector<std::string> paths) {
    runWith(RealLibraries(), DropData{std::move(paths)});
  }

  int refs = 0;
};

TEST_F(RealExtractionTest, CorpusArchivesLandInTheirFoldersWithTheRightBytes) {
  struct Case {
    std::string file, kind;
    std::string folder;  // where the output ends up, in D
    std::string tool;    // the reference unpacker
    std::string refFolder;  // the part of the reference that the folder holds ("" = all of it)
    std::string verdict = "OK";
  };
  const Case cases[] = {
      {"cab_1.cab", "CAB", "cab_1", "7zz", ""},
      {"rar5_compressed.rar", "RAR", "rar5_compressed", "bsdtar", ""},
      {"rar.rar", "RAR", "rar", "bsdtar", ""},  // RAR 4 with a folder, an empty folder and a link inside
      {"gzip_1.tgz", "TAR", "gzip_1", "bsdtar", ""},
      {"bzip2_1.tbz", "TAR", "bzip2_1", "bsdtar", ""},
      {"xz_1.txz", "TAR", "xz_1", "bsdtar", ""},
      // A four-part RAR 5 set by its first part: a lone top folder, lifted. The set ends early (unar, too,
      // unpacks the one member and then reports that data is missing), so the line says it failed.
      {"rar5_multiarchive.part01.rar", "RAR", "home", "unar", "home", "失敗！"},
      {"zip_sfx", "ZIP", "_1", "bsdtar", ""},  // no extension: the base name is empty, so "_1"
  };
  for (const std::string part : {"02", "03", "04"}) corpus("rar5_multiarchive.part" + part + ".rar");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    const std::string a = corpus(c.file);
    window.lines.clear();
    run({a});
    ASSERT_EQ(window.lines.size(), 1u) << "case " << i;
    EXPECT_EQ(window.lines[0], WantedLine(a, c.kind, c.verdict)) << "case " << i;
    const auto want = reference(c.tool, a);
    std::map<std::string, std::string> wantPart;
    for (const auto &[k, v] : want)
      if (c.refFolder.empty()) wantPart[k] = v;
      else if (k.starts_with(c.refFolder + "/") && k != c.refFolder + "/") wantPart[k.substr(c.refFolder.size() + 1)] = v;
    EXPECT_EQ(Snapshot(base + c.folder), wantPart) << "case " << i << " " << c.file;
    EXPECT_FALSE(fs::exists(base + "~zttmp")) << "case " << i;
  }
}

TEST_F(RealExtractionTest, ShiftJisNamesFromJapaneseWindowsComeOutReadable) {
  const std::string lzh = corpus("lha_filename_cp932.lzh"), zip = corpus("zip_filename_cp932.zip");
  run({lzh, zip});
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(lzh, "LZH", "OK"), WantedLine(zip, "ZIP", "OK")}));
  auto names = [](const std::map<std::string, std::string> &m) {
    std::vector<std::string> out;
    for (const auto &[k, v] : m) out.push_back(k);
    return out;
  };
  EXPECT_EQ(names(Snapshot(base + "lha_filename_cp932")), (std::vector<std::string>{"漢字.txt", "表.txt"}));
  // The ZIP holds the one folder 表だよ: lifted out of the archive-named folder.
  EXPECT_EQ(names(Snapshot(base + "表だよ")), (std::vector<std::string>{"一覧表.txt", "漢字.txt"}));
  EXPECT_FALSE(fs::exists(base + "zip_filename_cp932"));
}

TEST_F(RealExtractionTest, ToolMadeArchivesWithEveryOptionCombination) {
  for (const char *tool : {"zip", "bsdtar", "arj", "gcab", "jlha"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  // The content: the single top folder "pkg" with a Japanese name inside.
  const std::string src = root + "src/";
  WriteFile(src + "pkg/読んでね.txt", "こんにちは\n");
  WriteFile(src + "pkg/sub/data.bin", std::string(300, '\x5c'));
  struct Maker {
    std::string file, kind, command;  // run in src
  };
  const Maker makers[] = {
      {"pkg.zip", "ZIP", "zip -qr ../pkg.zip pkg"},
      {"pkg.tar.gz", "TAR", "bsdtar -czf ../pkg.tar.gz pkg"},
      {"pkg.tar.bz2", "TAR", "bsdtar -cjf ../pkg.tar.bz2 pkg"},
      {"pkg.tar.xz", "TAR", "bsdtar -cJf ../pkg.tar.xz pkg"},
      {"pkg.arj", "ARJ", "arj a -r -y ../pkg.arj pkg"},
      {"pkg.cab", "CAB", "gcab -c -z ../pkg.cab pkg/読んでね.txt pkg/sub/data.bin"},
      {"pkg.lzh", "LZH", "LC_ALL=C.UTF-8 jlha ay ../pkg.lzh pkg/読んでね.txt pkg/sub/data.bin"},
  };
  for (const Maker &m : makers) ASSERT_TRUE(Shell("cd " + Quote(src) + " && " + m.command)) << m.command;
  const auto want = Snapshot(src + "pkg");

  struct Options {
    bool folder, dbl;
    std::string at;      // where pkg's content lands, with <name> for the archive's base name
    std::string opened;  // the folder shown in the file manager, "" for none
  };
  const Options options[] = {{true, true, "pkg", "pkg"}, {true, false, "<name>/pkg", "<name>"}, {false, true, "pkg", ""}};
  for (size_t o = 0; o < std::size(options); ++o) {
    for (const Maker &m : makers) {
      fs::remove_all(base);
      fs::create_directories(base);
      fs::copy_file(root + m.file, base + m.file);
      panel.options[PanelOption::Folder] = options[o].folder;
      panel.options[PanelOption::DblFolder] = options[o].dbl;
      panel.options[PanelOption::FolderOpen] = true;
      window.lines.clear();
      opener.opened.clear();
      run({base + m.file});
      EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + m.file, m.kind, "OK")})) << o << " " << m.file;
      auto named = [&](std::string s) {
        if (const size_t n = s.find("<name>"); n != std::string::npos) s.replace(n, 6, BaseNameOfPath(m.file));
        return s;
      };
      const std::string at = named(options[o].at), opened = named(options[o].opened);
      auto got = Snapshot(base + at);
      if (m.kind == "CAB" || m.kind == "LZH") got.erase("sub/");  // made from the files alone: no folder entry
      auto wantHere = want;
      if (m.kind == "CAB" || m.kind == "LZH") wantHere.erase("sub/");
      EXPECT_EQ(got, wantHere) << "options " << o << " " << m.file;
      EXPECT_EQ(opener.opened, opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{base + opened + "/"})
          << "options " << o << " " << m.file;
    }
  }
}

TEST_F(RealExtractionTest, AJackPieceSetIsJoinedFromItsFirstPiece) {
  if (!availability.has(LibraryId::Jack)) GTEST_SKIP() << "Jack32.so is not built";
  const std::string original = root + "src/movie.lzh";
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7 % 251);
  WriteFile(original, bytes);
  std::vector<char> out(65535, 0);
  ASSERT_EQ(RealLibraries().command(LibraryId::Jack, 0, "-r -m0 -v:2 \"" + original + "\" \"" + base + "\"", out.data(),
                                    65535),
            0);
  ASSERT_TRUE(fs::exists(base + "movie.lzh.001"));
  run({base + "movie.lzh.001"});
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(base + "movie.lzh.001", "JACK", "OK")}));
  EXPECT_EQ(ReadFile(base + "movie.lzh/movie.lzh"), bytes) << "joined into the folder named after the piece";
}

TEST_F(RealExtractionTest, WithFolderOffExistingFilesAreNotReplacedWithoutAnAnswer) {
  // No window system here: the library's question is answered "no", so the file stays and the line fails.
  const std::string a = corpus("gzip_1.tgz");
  WriteFile(base + "f1", "mine\n");
  panel.options[PanelOption::Folder] = false;
  panel.options[PanelOption::ErrRep] = false;  // shown all the same: something failed
  run({a});
  EXPECT_EQ(ReadFile(base + "f1"), "mine\n");
  EXPECT_EQ(ReadFile(base + "f2"), "f2\n") << "the others are unpacked";
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(a, "TAR", "失敗！")}));
  EXPECT_TRUE(window.shown);
}

TEST_F(RealExtractionTest, ADamagedArchiveFailsAndTheUsersFilesStayAsTheyWere) {
  const std::string a = corpus("rar5_compressed.rar");
  std::string bytes = ReadFile(a);
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 40; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  WriteFile(a, bytes);
  WriteFile(base + "rar5_compressed/mine.txt", "mine");
  panel.options[PanelOption::ErrRep] = false;
  run({a});
  EXPECT_EQ(window.lines, (std::vector<std::string>{WantedLine(a, "RAR", "失敗！")}));
  EXPECT_EQ(Snapshot(base + "rar5_compressed"), (std::map<std::string, std::string>{{"mine.txt", "mine"}}));
  EXPECT_TRUE(window.shown);
}

TEST_F(RealExtractionTest, DesktopOnSendsTheOutputToTheDesktopFolder) {
  const std::string config = root + "config/", desk = root + "デスクトップ/";
  fs::create_directories(desk);
  WriteFile(config + "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desk + "\"\n");
  const char *old = getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  panel.options[PanelOption::Desktop] = true;
  const std::string a = corpus("cab_1.cab");
  run({a});
  old ? setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Snapshot(desk + "cab_1"), reference("7zz", a));
  EXPECT_FALSE(fs::exists(base + "cab_1"));
}

}  // namespace
}  // namespace zt::testing
