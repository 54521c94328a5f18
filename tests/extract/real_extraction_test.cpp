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
#include "scoped_env.h"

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
  // A file of tests/data ("libraries/rar.rar") copied into the base folder, or into to.
  std::string corpus(const std::string &data, const std::string &to = "") {
    const std::string target = (to.empty() ? base : to) + FileNameOfPath(data);
    fs::create_directories(fs::path(target).parent_path());
    fs::copy_file(ZT_TEST_DATA "/" + data, target, fs::copy_options::overwrite_existing);
    return target;
  }
  // What the reference tool (7zz or bsdtar, which the caller has checked for) unpacks, in a folder of its own.
  std::map<std::string, std::string> reference(const std::string &tool, const std::string &archive) {
    const std::string ref = root + "ref" + std::to_string(++refs) + "/";
    fs::create_directories(ref);
    if (tool == "7zz") EXPECT_TRUE(Shell("7zz x -y -o" + Quote(ref) + " " + Quote(archive))) << archive;
    else EXPECT_TRUE(Shell("cd " + Quote(ref) + " && LC_ALL=C.UTF-8 bsdtar -xf " + Quote(archive))) << archive;
    return Snapshot(ref);
  }
  void run(std::vector<std::string> paths) {
    runWith(RealLibraries(), DropData{std::move(paths)});
  }

  int refs = 0;
};

struct CorpusCase {
  const char *name;
  std::string file, kind;
  std::string folder;     // where the output ends up, in D
  std::string tool;       // the reference unpacker; "" when the expected tree is written out below
  std::string line;       // the result line

  std::map<std::string, std::string> tree{};  // the expected tree when there is no reference tool
};

void PrintTo(const CorpusCase &c, std::ostream *os) { *os << c.file; }

class RealCorpusTest : public RealExtractionTest, public ::testing::WithParamInterface<CorpusCase> {};

TEST_P(RealCorpusTest, LandsInItsFolderWithTheRightBytes) {
  const CorpusCase &c = GetParam();
  if (!c.tool.empty() && !HaveTool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
  if (c.file.find(".part01.") != std::string::npos)
    for (const std::string part : {"02", "03", "04"}) corpus("libraries/rar5_multiarchive.part" + part + ".rar");
  const std::string a = corpus(c.file);
  run({a});
  ASSERT_EQ(window.lines.size(), 1u);
  EXPECT_EQ(window.lines[0], c.line);
  EXPECT_EQ(Snapshot(base + c.folder), c.tool.empty() ? c.tree : reference(c.tool, a)) << c.file;
  EXPECT_FALSE(fs::exists(base + "~zttmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, RealCorpusTest,
    ::testing::Values(
        CorpusCase{"cab", "cab/cab_1.cab", "CAB", "cab_1", "7zz", "...hese-tests/D/cab_1.cab     CAB     OK"},
        CorpusCase{"rar5", "libraries/rar5_compressed.rar", "RAR", "rar5_compressed", "bsdtar",
                   ".../D/rar5_compressed.rar     RAR     OK"},
        // RAR 4 with a folder, an empty folder and a link inside.
        CorpusCase{"rar4", "libraries/rar.rar", "RAR", "rar", "bsdtar", "...-these-tests/D/rar.rar     RAR     OK"},
        CorpusCase{"tar_gzip", "libraries/gzip_1.tgz", "TAR", "gzip_1", "bsdtar", "...ese-tests/D/gzip_1.tgz     TAR     OK"},
        CorpusCase{"tar_bzip2", "libraries/bzip2_1.tbz", "TAR", "bzip2_1", "bsdtar",
                   "...se-tests/D/bzip2_1.tbz     TAR     OK"},
        CorpusCase{"tar_xz", "libraries/xz_1.txz", "TAR", "xz_1", "bsdtar", "...these-tests/D/xz_1.txz     TAR     OK"},
        // A four-part RAR 5 set by its first part: a lone top folder "home", lifted. The set ends early (its one
        // member is whole, then data is missing), so the line says it failed.
        CorpusCase{"rar5_volume_set", "libraries/rar5_multiarchive.part01.rar", "RAR", "home", "",
                   "...ultiarchive.part01.rar     RAR     失敗！",
                   {{"antek/", "dir"},
                    {"antek/temp/", "dir"},
                    {"antek/temp/build/", "dir"},
                    {"antek/temp/build/unrar5/", "dir"},
                    {"antek/temp/build/unrar5/libarchive/", "dir"},
                    {"antek/temp/build/unrar5/libarchive/bin/", "dir"},
                    {"antek/temp/build/unrar5/libarchive/bin/bsdcat_test",
                     "<144608 bytes, md5 88cbee45de33dc1471f7632abece1228>"}}},
        // No extension: the base name is empty, so "_1".
        CorpusCase{"zip_self_extracting", "libraries/zip_sfx", "ZIP", "_1", "bsdtar",
                   "...-these-tests/D/zip_sfx     ZIP     OK"}),
    [](const ::testing::TestParamInfo<CorpusCase> &info) { return std::string(info.param.name); });

TEST_F(RealExtractionTest, ShiftJisNamesFromJapaneseWindowsComeOutReadable) {
  const std::string lzh = corpus("libraries/lha_filename_cp932.lzh"), zip = corpus("libraries/zip_filename_cp932.zip");
  run({lzh, zip});
  EXPECT_EQ(window.lines, (std::vector<std::string>{"...lha_filename_cp932.lzh     LZH     OK",
                                                     "...zip_filename_cp932.zip     ZIP     OK"}));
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

struct MakerCase {
  const char *name;
  std::string tool, file, kind, command;  // command run in src
  std::string line;                       // the result line
};

void PrintTo(const MakerCase &m, std::ostream *os) { *os << m.command; }

class ToolMadeTest : public RealExtractionTest, public ::testing::WithParamInterface<MakerCase> {};

TEST_P(ToolMadeTest, LandsWhereEveryOptionCombinationPutsIt) {
  const MakerCase &m = GetParam();
  if (!HaveTool(m.tool)) GTEST_SKIP() << m.tool << " is not installed";
  // The content: the single top folder "pkg" with a Japanese name inside.
  const std::string src = root + "src/";
  WriteFile(src + "pkg/読んでね.txt", "こんにちは\n");
  WriteFile(src + "pkg/sub/data.bin", std::string(300, '\x5c'));
  ASSERT_TRUE(Shell("cd " + Quote(src) + " && " + m.command)) << m.command;
  auto want = Snapshot(src + "pkg");
  const bool filesOnly = m.kind == "CAB" || m.kind == "LZH";  // made from the files alone: no folder entry
  if (filesOnly) want.erase("sub/");

  struct Options {
    bool folder, dbl;
    std::string at;      // where pkg's content lands, with <name> for the archive's base name
    std::string opened;  // the folder shown in the file manager, "" for none
  };
  const Options options[] = {{true, true, "pkg", "pkg"}, {true, false, "<name>/pkg", "<name>"}, {false, true, "pkg", ""}};
  for (size_t o = 0; o < std::size(options); ++o) {
    fs::remove_all(base);
    fs::create_directories(base);
    fs::copy_file(root + m.file, base + m.file);
    panel.options[PanelOption::Folder] = options[o].folder;
    panel.options[PanelOption::DblFolder] = options[o].dbl;
    panel.options[PanelOption::FolderOpen] = true;
    window.lines.clear();
    opener.opened.clear();
    run({base + m.file});
    EXPECT_EQ(window.lines, (std::vector<std::string>{m.line})) << "options " << o;
    auto named = [&](std::string s) {
      if (const size_t n = s.find("<name>"); n != std::string::npos) s.replace(n, 6, BaseNameOfPath(m.file));
      return s;
    };
    const std::string at = named(options[o].at), opened = named(options[o].opened);
    auto got = Snapshot(base + at);
    if (filesOnly) got.erase("sub/");
    EXPECT_EQ(got, want) << "options " << o;
    EXPECT_EQ(opener.opened, opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{base + opened + "/"})
        << "options " << o;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Makers, ToolMadeTest,
    ::testing::Values(MakerCase{"zip", "zip", "pkg.zip", "ZIP", "zip -qr ../pkg.zip pkg", "...-these-tests/D/pkg.zip     ZIP     OK"},
                      MakerCase{"tar_gzip", "bsdtar", "pkg.tar.gz", "TAR", "bsdtar -czf ../pkg.tar.gz pkg",
                                "...ese-tests/D/pkg.tar.gz     TAR     OK"},
                      MakerCase{"tar_bzip2", "bsdtar", "pkg.tar.bz2", "TAR", "bsdtar -cjf ../pkg.tar.bz2 pkg",
                                "...se-tests/D/pkg.tar.bz2     TAR     OK"},
                      MakerCase{"tar_xz", "bsdtar", "pkg.tar.xz", "TAR", "bsdtar -cJf ../pkg.tar.xz pkg",
                                "...ese-tests/D/pkg.tar.xz     TAR     OK"},
                      MakerCase{"arj", "arj", "pkg.arj", "ARJ", "arj a -r -y ../pkg.arj pkg", "...-these-tests/D/pkg.arj     ARJ     OK"},
                      MakerCase{"cab", "gcab", "pkg.cab", "CAB", "gcab -c -z ../pkg.cab pkg/読んでね.txt pkg/sub/data.bin",
                                "...-these-tests/D/pkg.cab     CAB     OK"},
                      MakerCase{"lzh", "jlha", "pkg.lzh", "LZH",
                                "LC_ALL=C.UTF-8 jlha ay ../pkg.lzh pkg/読んでね.txt pkg/sub/data.bin",
                                "...-these-tests/D/pkg.lzh     LZH     OK"}),
    [](const ::testing::TestParamInfo<MakerCase> &info) { return std::string(info.param.name); });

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
  EXPECT_EQ(window.lines, (std::vector<std::string>{"...-tests/D/movie.lzh.001     JACK     OK"}));
  EXPECT_EQ(ReadFile(base + "movie.lzh/movie.lzh"), bytes) << "joined into the folder named after the piece";
}

TEST_F(RealExtractionTest, WithFolderOffExistingFilesAreNotReplacedWithoutAnAnswer) {
  // No window system here: the library's question is answered "no", so the file stays and the line fails.
  const std::string a = corpus("libraries/gzip_1.tgz");
  WriteFile(base + "f1", "mine\n");
  panel.options[PanelOption::Folder] = false;
  panel.options[PanelOption::ErrRep] = false;  // shown all the same: something failed
  run({a});
  EXPECT_EQ(ReadFile(base + "f1"), "mine\n");
  EXPECT_EQ(ReadFile(base + "f2"), "f2\n") << "the others are unpacked";
  EXPECT_EQ(window.lines, (std::vector<std::string>{"...ese-tests/D/gzip_1.tgz     TAR     失敗！"}));
  EXPECT_TRUE(window.shown);
}

TEST_F(RealExtractionTest, ADamagedArchiveFailsAndTheUsersFilesStayAsTheyWere) {
  const std::string a = corpus("libraries/rar5_compressed.rar");
  std::string bytes = ReadFile(a);
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 40; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  WriteFile(a, bytes);
  WriteFile(base + "rar5_compressed/mine.txt", "mine");
  panel.options[PanelOption::ErrRep] = false;
  run({a});
  EXPECT_EQ(window.lines, (std::vector<std::string>{".../D/rar5_compressed.rar     RAR     失敗！"}));
  EXPECT_EQ(Snapshot(base + "rar5_compressed"), (std::map<std::string, std::string>{{"mine.txt", "mine"}}));
  EXPECT_TRUE(window.shown);
}

TEST_F(RealExtractionTest, DesktopOnSendsTheOutputToTheDesktopFolder) {
  const std::string config = root + "config/", desk = root + "デスクトップ/";
  fs::create_directories(desk);
  WriteFile(config + "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desk + "\"\n");
  if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is not installed";
  const ScopedEnv xdg("XDG_CONFIG_HOME", config);
  panel.options[PanelOption::Desktop] = true;
  const std::string a = corpus("cab/cab_1.cab");
  run({a});
  EXPECT_EQ(Snapshot(desk + "cab_1"), reference("7zz", a));
  EXPECT_FALSE(fs::exists(base + "cab_1"));
}

}  // namespace
}  // namespace zt::testing
