// What must never happen, beyond the tables every library meets in faults_test.cpp: a file outside the
// output folder through a link, a hard link or a device, a traversal smuggled in with DOS separators, a name
// that comes twice replaced without an answer, a check saying yes to another library's kind. Fixtures no
// tool makes are written here with libarchive's writer.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "library_test_support.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

struct Entry {
  std::string name;
  mode_t type = AE_IFREG;
  std::string data;       // file content
  std::string link;       // symlink target
  std::string hardlink;   // hard link target
};

// format: "pax" or "zip"; filter "gzip" or "".
void WriteArchive(const std::string &path, const std::string &format, const std::vector<Entry> &entries,
                  const std::string &filter = "") {
  struct archive *a = archive_write_new();
  if (format == "zip")
    archive_write_set_format_zip(a);
  else
    archive_write_set_format_pax_restricted(a);
  if (filter == "gzip") archive_write_add_filter_gzip(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto &e : entries) {
    struct archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, 0644);
    if (!e.link.empty()) archive_entry_set_symlink(entry, e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    archive_write_header(a, entry);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

TEST(Safety, NothingIsWrittenOutsideTheFolder) {
  auto tar = Archiver::load("Tar32.so", "Tar");
  auto unzip = Archiver::load("UnZip32.so", "UnZip");
  ASSERT_TRUE(tar && unzip);
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  fs::create_directories(root + "/work");
  WriteFile(root + "/work/victim.txt", "victim");
  const std::string abs = root + "/work/absolute.txt";
  const std::vector<Entry> hostile = {
      {"good.txt", AE_IFREG, "good"},
      {"../escaped.txt", AE_IFREG, "x"},
      {"sub/../../escaped2.txt", AE_IFREG, "x"},
      {abs, AE_IFREG, "x"},
      {"up", AE_IFLNK, "", "../"},
      {"up/through.txt", AE_IFREG, "x"},
      {"abs", AE_IFLNK, "", root + "/work"},
      {"abs/through2.txt", AE_IFREG, "x"},
      {"hl", AE_IFREG, "", "", "../victim.txt"},
      {"fifo", AE_IFIFO},
      {"null", AE_IFCHR},
      {"later.txt", AE_IFREG, "later"},
  };
  struct Case {
    Archiver *lib;
    std::string format, filter, name, extract;
  };
  const Case cases[] = {{tar.get(), "pax", "", "h.tar", "-x "},
                        {tar.get(), "pax", "gzip", "h.tgz", "-x "},
                        {unzip.get(), "zip", "", "h.zip", "-x "}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    const std::string archive = root + "/work/" + c.name;
    WriteArchive(archive, c.format, hostile, c.filter);
    const auto before = TreeOf(root + "/work");
    const std::string out = root + "/work/out" + std::to_string(i);
    EXPECT_NE(c.lib->run(c.extract + Q(archive) + " " + Q(out + "//")), 0) << "case " << i << ": refusals must show";
    auto after = TreeOf(root + "/work");
    for (auto it = after.begin(); it != after.end();)
      it = it->first.starts_with("out" + std::to_string(i) + "/") ? after.erase(it) : std::next(it);
    EXPECT_EQ(TreeDifference(after, before), "") << "case " << i << ": something changed outside the folder";
    EXPECT_FALSE(fs::exists(root + "/escaped.txt")) << "case " << i;
    EXPECT_EQ(ReadFile(out + "/good.txt"), "good") << "case " << i << ": the sound members still come out";
    EXPECT_EQ(ReadFile(out + "/later.txt"), "later") << "case " << i;
    EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/fifo"))) << "case " << i;
    EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/null"))) << "case " << i;
    // The refused links' names may come back as plain folders for the members below them, inside.
    EXPECT_FALSE(fs::is_symlink(out + "/abs")) << "case " << i;
    EXPECT_FALSE(fs::is_symlink(out + "/up")) << "case " << i;
  }
}

// ZIP names from Windows use '\': "..\x" must be caught after the separators are turned around.
TEST(Safety, DosSeparatorsCannotSmuggleATraversal) {
  auto unzip = Archiver::load("UnZip32.so", "UnZip");
  ASSERT_TRUE(unzip);
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  WriteArchive(root + "/w.zip", "zip", {{"ok\\inner.txt", AE_IFREG, "in"}, {"..\\evil.txt", AE_IFREG, "x"},
                                        {"C:\\evil2.txt", AE_IFREG, "x"}});
  EXPECT_NE(unzip->run("-x " + Q(root + "/w.zip") + " " + Q(root + "/o/")), 0);
  EXPECT_EQ(ReadFile(root + "/o/ok/inner.txt"), "in");
  EXPECT_FALSE(fs::exists(root + "/evil.txt"));
  EXPECT_EQ(TreeOf(root + "/o").size(), 2u) << "only ok/ and ok/inner.txt";
}

TEST(Overwrite, ARepeatedNameIsAskedAboutLikeAnExistingFile) {
  auto tar = Archiver::load(kTar);
  ASSERT_TRUE(tar);
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::vector<Entry> twice = {{"a.txt", AE_IFREG, "first"}, {"d/b.txt", AE_IFREG, "b"}, {"a.txt", AE_IFREG, "second"}};
  WriteArchive(root + "/twice.tar", "pax", twice);
  WriteArchive(root + "/twice.tgz", "pax", twice, "gzip");
  struct Case {
    const char *answers;  // nullptr: nobody to ask
    bool ok;
    const char *kept;
  };
  const Case cases[] = {{nullptr, false, "first"}, {"no", true, "first"}, {"yes", true, "second"}};
  for (const char *archive : {"twice.tar", "twice.tgz"}) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const std::string out = root + "/o_" + archive + std::to_string(i);
      std::optional<ScopedAnswers> answers;
      if (cases[i].answers) answers.emplace(tar->functions(), cases[i].answers);
      const int r = tar->run(kTar.command(root + "/" + archive, out));
      EXPECT_EQ(r == 0, cases[i].ok) << archive << " case " << i << ": " << tar->output();
      EXPECT_EQ(ReadFile(out + "/a.txt"), cases[i].kept) << archive << " case " << i;
      EXPECT_EQ(ReadFile(out + "/d/b.txt"), "b") << archive << " case " << i;
      EXPECT_EQ(TemporaryLeftovers(out), 0) << archive << " case " << i;
    }
  }
}

TEST(Checks, EachLibraryAcceptsOnlyItsOwnKind) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  WriteArchive(root + "/a.tar", "pax", {{"x.txt", AE_IFREG, "x"}});
  WriteArchive(root + "/a.tgz", "pax", {{"x.txt", AE_IFREG, "x"}}, "gzip");
  WriteArchive(root + "/a.zip", "zip", {{"x.txt", AE_IFREG, "x"}});
  WriteFile(root + "/text.txt", "just some text, no archive at all\n");
  WriteFile(root + "/empty", "");
  ASSERT_EQ(Shell("gzip -c " + Sh(root + "/text.txt") + " > " + Sh(root + "/text.txt.gz")), 0);
  for (const char *n : {"lha_header2.lzh", "zip_sfx", "rar.rar", "rar5_compressed.rar", "rar_sfx.exe",
                        "bzip2_1.tbz", "xz_1.txz"})
    fs::copy_file(DataFile(n), root + "/" + n);
  bool have7z = HaveTool("7zz") && Shell("cd " + Sh(root) + " && 7zz a -bd a.7z text.txt >/dev/null") == 0;
  struct Case {
    const char *file;
    int lzh, zip, rar, tar;  // expected non-zero (1) or zero (0) for Unlha, UnZip, Unrar, Tar
  };
  const Case cases[] = {
      {"lha_header2.lzh", 1, 0, 0, 0}, {"a.zip", 0, 1, 0, 0},       {"zip_sfx", 0, 1, 0, 0},
      {"rar.rar", 0, 0, 1, 0},         {"rar5_compressed.rar", 0, 0, 1, 0}, {"rar_sfx.exe", 0, 0, 1, 0},
      {"a.tar", 0, 0, 0, 1},           {"a.tgz", 0, 0, 0, 1},       {"bzip2_1.tbz", 0, 0, 0, 1},
      {"xz_1.txz", 0, 0, 0, 1},        {"text.txt.gz", 0, 0, 0, 1}, {"text.txt", 0, 0, 0, 0},
      {"empty", 0, 0, 0, 0},           {"a.7z", 0, 0, 0, 0},        {"missing", 0, 0, 0, 0},
  };
  auto lzh = Archiver::load("Unlha32.so", "Unlha");
  auto zip = Archiver::load("UnZip32.so", "UnZip");
  auto rar = Archiver::load("UnRar32.so", "Unrar");
  auto tar = Archiver::load("Tar32.so", "Tar");
  ASSERT_TRUE(lzh && zip && rar && tar);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    if (std::string(c.file) == "a.7z" && !have7z) continue;
    const std::string p = root + "/" + c.file;
    for (int mode : {0, 2}) {
      EXPECT_EQ(lzh->check(p, mode) != 0, c.lzh == 1) << c.file << " Unlha mode " << mode;
      EXPECT_EQ(zip->check(p, mode) != 0, c.zip == 1) << c.file << " UnZip mode " << mode;
      EXPECT_EQ(rar->check(p, mode) != 0, c.rar == 1) << c.file << " Unrar mode " << mode;
      EXPECT_EQ(tar->check(p, mode) != 0, c.tar == 1) << c.file << " Tar mode " << mode;
    }
  }
  EXPECT_EQ(tar->check(root.c_str(), 0), 0) << "a folder is no archive";
  if (!have7z) GTEST_SKIP() << "7zz is not installed: every row was checked but a.7z";
}

}  // namespace
