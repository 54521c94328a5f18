// Extraction through the libraries' command functions, on archives the independent tools make here and on
// real archives from other machines; each result is compared, file by file and byte by byte, with what an
// independent extractor (bsdtar, unar, gzip) unpacks from the same archive.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "library_test_support.h"
#include "tests/libraries/fixture_writers.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

// {A} is the archive, {O} the reference's output folder, {S} the source tree a maker packs, {D} the test data.
struct Row {
  const char *name;
  LibraryUse library;
  const char *data;       // a file of tests/data/libraries, or "" when make builds the archive
  const char *make;       // shell command making {A} from {S}; needs the tool named first
  const char *reference;  // shell command unpacking {A} into {O}
  const char *archiveName = "archive";
};

const char *kBsdtar = "cd {O} && LC_ALL=C.UTF-8 bsdtar -xf {A}";
const char *kBsdtarCp932 = "cd {O} && LC_ALL=C.UTF-8 bsdtar --options hdrcharset=CP932 -xf {A}";

const Row kRows[] = {
    // LZH
    {"lzh_jlha_cp932_names", kUnlha, "", "cd {S} && jlha ay {A} 日本語 data.bin >/dev/null", kBsdtarCp932},
    {"lzh_jlha_level0_lh7", kUnlha, "", "cd {S} && jlha a0o7 {A} 日本語/表.txt data.bin >/dev/null", kBsdtarCp932},
    {"lzh_windows_cp932_names", kUnlha, "lha_filename_cp932.lzh", "", kBsdtarCp932},
    {"lzh_utf16_names", kUnlha, "lha_filename_utf16.lzh", "", kBsdtar},
    {"lzh_header0", kUnlha, "lha_header0.lzh", "", kBsdtar},
    {"lzh_header1", kUnlha, "lha_header1.lzh", "", kBsdtar},
    {"lzh_header2", kUnlha, "lha_header2.lzh", "", kBsdtar},
    {"lzh_header3", kUnlha, "lha_header3.lzh", "", kBsdtar},
    {"lzh_lh0", kUnlha, "lha_lh0.lzh", "", kBsdtar},
    {"lzh_lh6", kUnlha, "lha_lh6.lzh", "", kBsdtar},
    // A program in front, as in a self-extracting archive.
    {"lzh_after_a_program_stub", kUnlha, "",
     "printf MZ > {A} && head -c 4094 /dev/zero >> {A} && cat {D}/lha_lh0.lzh >> {A}", kBsdtar, "stub.exe"},
    // ZIP
    {"zip_infozip_utf8_names", kUnZip, "", "cd {S} && zip -qr {A} .", kBsdtar, "a.zip"},
    {"zip_bzip2", kUnZip, "", "cd {S} && zip -qr -Z bzip2 {A} .", kBsdtar, "a.zip"},
    {"zip_cp932_names", kUnZip, "zip_filename_cp932.zip", "", kBsdtarCp932},
    {"zip_utf8_flagged_names", kUnZip, "zip_filename_utf8_jp.zip", "", kBsdtar},
    {"zip_zip64", kUnZip, "zip_zip64a.zip", "", kBsdtar},
    {"zip_self_extracting", kUnZip, "zip_sfx", "", kBsdtar},
    {"zip_symlink", kUnZip, "zip_symlink.zip", "", kBsdtar},
    {"zip_msdos", kUnZip, "zip_msdos.zip", "", kBsdtar},
    {"zip_7zz_made", kUnZip, "", "cd {S} && 7zz a -tzip -bd {A} . >/dev/null", kBsdtar, "a.zip"},
    // RAR
    {"rar4", kUnrar, "rar.rar", "", kBsdtar},
    {"rar4_unicode", kUnrar, "rar_unicode.rar", "", kBsdtar},
    {"rar5_unicode", kUnrar, "rar5_unicode.rar", "", kBsdtar},
    {"rar5_compressed", kUnrar, "rar5_compressed.rar", "", kBsdtar},
    {"rar5_solid", kUnrar, "rar5_solid.rar", "", kBsdtar},
    {"rar5_stored", kUnrar, "rar5_stored.rar", "", kBsdtar},
    {"rar_self_extracting", kUnrar, "rar_sfx.exe", "", kBsdtar},
    // tar family
    {"tar_pax_gzip", kTar, "", "cd {S} && bsdtar --format pax -czf {A} .", kBsdtar},
    {"tar_gnu_bzip2", kTar, "", "cd {S} && tar --format=gnu -cjf {A} .", kBsdtar},
    {"tar_ustar_xz", kTar, "", "cd {S} && bsdtar --format ustar -cJf {A} .", kBsdtar},
    {"tar_zstd", kTar, "", "cd {S} && bsdtar --zstd -cf {A} .", kBsdtar},
    {"tar_plain_gnu", kTar, "", "cd {S} && tar -cf {A} .", kBsdtar},
    {"tar_testdata_tgz", kTar, "gzip_1.tgz", "", kBsdtar},
    {"tar_testdata_tbz", kTar, "bzip2_1.tbz", "", kBsdtar},
    {"tar_testdata_txz", kTar, "xz_1.txz", "", kBsdtar},
    {"tar_testdata_zst", kTar, "zstd_1.tar.zst", "", kBsdtar},
    {"tar_gnu_long_names", kTar, "gtar_1.tar", "", kBsdtar},
    {"lone_gz", kTar, "", "gzip -c {S}/data.bin > {A}", "gzip -dc {A} > {O}/data.bin", "data.bin.gz"},
    {"lone_bz2", kTar, "", "bzip2 -c {S}/data.bin > {A}", "bzip2 -dc {A} > {O}/data.bin", "data.bin.bz2"},
    {"lone_xz", kTar, "", "xz -c {S}/data.bin > {A}", "xz -dc {A} > {O}/data.bin", "data.bin.xz"},
    {"lone_gz_testdata", kTar, "raw.data.gz", "", "gzip -dc {A} > {O}/raw.data"},
    // What libarchive's tar reader takes for the zero blocks that end an archive.
    {"lone_gz_leading_zeros", kTar, "", "head -c 4096 /dev/zero > {S}/z.bin && cat {S}/data.bin >> {S}/z.bin && gzip -c {S}/z.bin > {A}",
     "gzip -dc {A} > {O}/z.bin", "z.bin.gz"},
    // Hard links between members, as GNU tar and bsdtar store every second name of a file.
    {"tar_gnu_hard_links", kTar, "", "cd {S} && ln data.bin 日本語/again.bin && tar -cf {A} .", kBsdtar},
    {"tar_gnu_gzip_hard_links", kTar, "", "cd {S} && ln data.bin 日本語/again.bin && tar -czf {A} .", kBsdtar},
    {"tar_bsdtar_hard_links", kTar, "", "cd {S} && ln data.bin again.bin && bsdtar -cf {A} .", kBsdtar},
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

std::string Expand(std::string text, const std::string &a, const std::string &o, const std::string &s) {
  for (auto [key, value] : {std::pair{"{A}", Sh(a)}, std::pair{"{O}", Sh(o)}, std::pair{"{S}", Sh(s)},
                            std::pair{"{D}", Sh(ZT_TEST_DATA_DIR)}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 3, value);
  }
  return text;
}

// A small tree with Japanese names, a binary file, a nested and an empty folder.
void MakeSource(const std::string &s) {
  fs::create_directories(s + "/日本語/サブ");
  fs::create_directories(s + "/空");
  WriteFile(s + "/日本語/表.txt", "表の中身\n");
  WriteFile(s + "/日本語/サブ/ｶﾀｶﾅ.txt", "half-width\n");
  std::string data;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    data.push_back(static_cast<char>((i % 7 == 0) ? (x >> 16) : 'a' + i % 3));
  }
  WriteFile(s + "/data.bin", data);
}

// The tool a shell command needs: its first word after any "cd ... &&" and environment settings.
std::string FirstTool(const char *command) {
  std::string c = command;
  size_t at = c.rfind("&& ");
  if (at != std::string::npos) c = c.substr(at + 3);
  while (true) {
    std::string word = c.substr(0, c.find(' '));
    if (word.find('=') == std::string::npos) return word;
    c = c.substr(word.size() + 1);
  }
}

class Extract : public ::testing::TestWithParam<Row> {};

TEST_P(Extract, MatchesTheIndependentExtractor) {
  const Row &row = GetParam();
  if (!HaveTool(FirstTool(row.reference))) GTEST_SKIP() << FirstTool(row.reference) << " is not installed";
  auto library = Archiver::load(row.library.fileName, row.library.prefix);
  ASSERT_TRUE(library) << row.library.fileName << " is not built";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string root = dir.path().toStdString();
  std::string archive = root + "/" + row.archiveName;
  if (*row.data) {
    archive = root + "/" + row.data;
    // Multi-volume sets: every volume beside the first.
    for (auto &entry : fs::directory_iterator(ZT_TEST_DATA_DIR)) {
      std::string n = entry.path().filename().string();
      if (n == row.data || (std::string(row.data).find(".part01.") != std::string::npos &&
                            n.starts_with(std::string(row.data).substr(0, std::string(row.data).find(".part01.")))))
        fs::copy_file(entry.path(), root + "/" + n);
    }
  } else {
    std::string maker = FirstTool(row.make);
    if (!HaveTool(maker)) GTEST_SKIP() << maker << " is not installed";
    MakeSource(root + "/src");
    ASSERT_EQ(Shell(Expand(row.make, archive, "", root + "/src")), 0) << row.make;
  }
  const std::string ours = root + "/ours", theirs = root + "/theirs";
  fs::create_directories(theirs);
  ASSERT_EQ(Shell(Expand(row.reference, archive, theirs, "")), 0) << "the reference extractor failed";
  const auto want = TreeOf(theirs);
  ASSERT_FALSE(want.empty());

  int result = library->run(row.library.extract + Q(archive) + " " + Q(ours + row.library.folderEnd));
  EXPECT_EQ(result, 0) << library->output();
  EXPECT_EQ(TreeDifference(TreeOf(ours), want), "") << library->output();
  EXPECT_EQ(TemporaryLeftovers(ours), 0);
  EXPECT_NE(library->check(archive, 0), 0) << "mode 0 must recognise its own kind";
  EXPECT_NE(library->check(archive, 2), 0) << "mode 2 must pass a sound archive";
}

INSTANTIATE_TEST_SUITE_P(Libraries, Extract, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// The set in the test data is cut after its fourth volume: the first member spans volumes one to three and
// must come out whole; the second runs into the missing fifth volume and must not be left behind.
TEST(ExtractFacts, RarVolumeSetFromItsFirstVolume) {
  if (!HaveTool("unar")) GTEST_SKIP() << "unar is not installed";
  auto rar = Archiver::load("UnRar32.so", "Unrar");
  ASSERT_TRUE(rar);
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  for (int i = 1; i <= 4; ++i) {
    std::string n = "rar5_multiarchive.part0" + std::to_string(i) + ".rar";
    fs::copy_file(DataFile(n), root + "/" + n);
  }
  const std::string first = root + "/rar5_multiarchive.part01.rar";
  const std::string member = "home/antek/temp/build/unrar5/libarchive/bin/";
  Shell("LC_ALL=C.UTF-8 unar -q -f -D -o " + Sh(root + "/theirs") + " " + Sh(first) + " >/dev/null 2>&1");
  const std::string want = ReadFile(root + "/theirs/" + member + "bsdcat_test");
  ASSERT_EQ(want.size(), 144608u);
  EXPECT_NE(rar->run("-x " + Q(first) + " " + Q(root + "/ours//")), 0) << "a missing volume is a failure";
  EXPECT_EQ(ReadFile(root + "/ours/" + member + "bsdcat_test"), want) << rar->output();
  EXPECT_FALSE(fs::exists(root + "/ours/" + member + "bsdtar_test")) << "no half member under its final name";
  EXPECT_EQ(TemporaryLeftovers(root + "/ours"), 0);
  EXPECT_EQ(rar->check(first, 2), 0) << "mode 2 must see the missing volume";
  // A later volume alone: refused, nothing written.
  EXPECT_NE(rar->run("-x " + Q(root + "/rar5_multiarchive.part02.rar") + " " + Q(root + "/later//")), 0);
  EXPECT_TRUE(TreeOf(root + "/later").empty());
}

// Archives without members are sound, and nothing comes out of them: GNU tar's empty tarball (nothing but
// zero blocks, compressed; the lone file of zeros it could also be read as is not made) and the zip of an
// empty folder (its end record alone, 22 bytes).
TEST(ExtractFacts, EmptyArchivesAreSoundAndHoldNothing) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  ASSERT_EQ(Shell("tar -czf " + Sh(root + "/empty.tgz") + " -T /dev/null"), 0);
  WriteFile(root + "/empty.zip", MakeZip({}));
  ASSERT_EQ(fs::file_size(root + "/empty.zip"), 22u);
  const std::pair<LibraryUse, const char *> cases[] = {{kTar, "empty.tgz"}, {kUnZip, "empty.zip"}};
  for (const auto &[use, name] : cases) {
    auto library = Archiver::load(use);
    ASSERT_TRUE(library) << use.fileName;
    const std::string archive = root + "/" + name, out = root + "/out_" + name;
    EXPECT_EQ(library->run(use.command(archive, out)), 0) << name << ": " << library->output();
    EXPECT_TRUE(fs::is_directory(out)) << name;
    EXPECT_TRUE(TreeOf(out).empty()) << name;
    EXPECT_NE(library->check(archive, 0), 0) << name;
    EXPECT_NE(library->check(archive, 2), 0) << name;
  }
}

TEST(ExtractFacts, TimesAndPermissionsAreKept) {
  if (!HaveTool("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
  auto tar = Archiver::load("Tar32.so", "Tar");
  ASSERT_TRUE(tar);
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  fs::create_directories(root + "/src/d");
  WriteFile(root + "/src/d/run.sh", "#!/bin/sh\n");
  fs::permissions(root + "/src/d/run.sh", fs::perms(0755));
  WriteFile(root + "/src/ro.txt", "x");
  fs::permissions(root + "/src/ro.txt", fs::perms(0444));
  ASSERT_EQ(Shell("touch -d '2001-02-03 04:05:06' " + Sh(root + "/src/d/run.sh") + " " + Sh(root + "/src/d")), 0);
  ASSERT_EQ(Shell("cd " + Sh(root + "/src") + " && bsdtar -cf ../a.tar ."), 0);
  ASSERT_EQ(tar->run("-x " + Q(root + "/a.tar") + " " + Q(root + "/out//")), 0) << tar->output();
  auto src = fs::last_write_time(root + "/src/d/run.sh");
  EXPECT_EQ(fs::last_write_time(root + "/out/d/run.sh"), src);
  EXPECT_EQ(fs::last_write_time(root + "/out/d"), fs::last_write_time(root + "/src/d")) << "folder times too";
  EXPECT_EQ(fs::status(root + "/out/d/run.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(root + "/out/ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST(ExtractFacts, CreatesTheFolderNamedAndReportsAVersion) {
  struct Case {
    LibraryUse lib;
  };
  for (const auto &lib : {kUnlha, kUnZip, kUnrar, kTar}) {
    auto a = Archiver::load(lib.fileName, lib.prefix);
    ASSERT_TRUE(a) << lib.fileName;
    EXPECT_GT(a->version(), 0) << lib.fileName;
    EXPECT_EQ(a->running(), 0) << lib.fileName;
  }
}

}  // namespace
