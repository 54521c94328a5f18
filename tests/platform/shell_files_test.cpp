#include "platform/shell_files.h"
#include "test_files.h"
#include "platform/services.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace zt;

struct Recorded : UserMessages {
  std::vector<std::string> log;
  void critical(const std::string &t, const std::string &title) override { log.push_back("critical " + title + " " + t); }
  void information(const std::string &t, const std::string &title) override { log.push_back("info " + title + " " + t); }
  void beep() override { log.push_back("beep"); }
};

std::string Read(const fs::path &p) { return zt::testing::ReadFile(p.string()); }

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessages(&messages);
    // src/a.txt, src/sub/b.txt, .hidden, fifo, out/ (existing), out/taken.txt
    fs::create_directories(d / "src/sub");
    fs::create_directories(d / "out");
    std::ofstream(d / "src/a.txt") << "A";
    std::ofstream(d / "src/sub/b.txt") << "B";
    std::ofstream(d / ".hidden") << "H";
    std::ofstream(d / "out/taken.txt") << "T";
    std::ofstream(d / "file.txt") << "F";
    ::mkfifo((d / "fifo").c_str(), 0644);
  }
  void TearDown() override { SetMessages(nullptr); }

 public:
  std::string p(const char *rel) const { return (d / rel).string(); }

 protected:
  Recorded messages;
  QTemporaryDir tmp;
  fs::path d = tmp.path().toStdString();
};

constexpr const char *kDeleteMissing = "info DelFile 削除対象が存在しません";
constexpr const char *kSourceMissing = "info DelFile コピーまたは移動元が存在しません";

TEST_F(Shell, MissingHiddenOrSystemSourcesBeepAndSayDelFile) {
  struct Case {
    std::function<bool(Shell &)> call;
    const char *message;
    const char *untouched;  // still there afterwards ("" for none)
  } cases[] = {
      {[](Shell &s) { return ShellDelete(s.p("gone")); }, kDeleteMissing, ""},
      {[](Shell &s) { return ShellDelete(s.p(".hidden")); }, kDeleteMissing, ".hidden"},
      {[](Shell &s) { return ShellDelete(s.p("fifo")); }, kDeleteMissing, "fifo"},
      {[](Shell &s) { return ShellRename(s.p("gone"), s.p("new")); }, kSourceMissing, ""},
      {[](Shell &s) { return ShellRename(s.p(".hidden"), s.p("new")); }, kSourceMissing, ".hidden"},
      {[](Shell &s) { return ShellCopyMove(s.p("gone"), s.p("out/"), Transfer::Move); }, kSourceMissing, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    messages.log.clear();
    EXPECT_FALSE(cases[i].call(*this)) << "case " << i;
    EXPECT_EQ(messages.log, (std::vector<std::string>{"beep", cases[i].message})) << "case " << i;
    if (*cases[i].untouched) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(d / cases[i].untouched))) << "case " << i;
    }
    EXPECT_FALSE(fs::exists(d / "new")) << "case " << i;
  }
}

TEST_F(Shell, DeleteRemovesWholeFoldersWithoutAsking) {
  EXPECT_TRUE(ShellDelete(p("src")));
  EXPECT_FALSE(fs::exists(d / "src"));
  EXPECT_TRUE(ShellDelete(p("file.txt")));
  EXPECT_FALSE(fs::exists(d / "file.txt"));
  EXPECT_TRUE(messages.log.empty());
}

TEST_F(Shell, DeletingALinkToAFolderRemovesOnlyTheLink) {
  fs::create_directory_symlink(d / "out", d / "link");
  EXPECT_TRUE(ShellDelete(p("link/"))) << "a trailing slash must not reach through the link";
  EXPECT_FALSE(fs::exists(fs::symlink_status(d / "link")));
  EXPECT_EQ(Read(d / "out/taken.txt"), "T");
}

TEST_F(Shell, RenameAndMovePlaceTheSourceWhereAsked) {
  // Rename a folder in place.
  EXPECT_TRUE(ShellRename(p("src/"), p("renamed")));
  EXPECT_EQ(Read(d / "renamed/sub/b.txt"), "B");
  EXPECT_FALSE(fs::exists(d / "src"));
  // Move into an existing folder: out/renamed.
  EXPECT_TRUE(ShellCopyMove(p("renamed"), p("out/"), Transfer::Move));
  EXPECT_EQ(Read(d / "out/renamed/a.txt"), "A");
  EXPECT_FALSE(fs::exists(d / "renamed"));
  // Move into folders that do not exist yet.
  EXPECT_TRUE(ShellCopyMove(p("out/renamed"), p("new/deeper/"), Transfer::Move));
  EXPECT_EQ(Read(d / "new/deeper/renamed/sub/b.txt"), "B");
  // Copy keeps the source.
  EXPECT_TRUE(ShellCopyMove(p("file.txt"), p("copies/"), Transfer::Copy));
  EXPECT_EQ(Read(d / "copies/file.txt"), "F");
  EXPECT_EQ(Read(d / "file.txt"), "F");
  EXPECT_TRUE(messages.log.empty());
}

TEST_F(Shell, NeverReplacesAnExistingTarget) {
  std::ofstream(d / "taken.txt") << "X";
  EXPECT_FALSE(ShellCopyMove(p("taken.txt"), p("out/"), Transfer::Move));
  EXPECT_FALSE(ShellRename(p("file.txt"), p("out/taken.txt")));
  EXPECT_FALSE(ShellRename(p("src"), p("out"))) << "not even over a folder";
  EXPECT_EQ(Read(d / "out/taken.txt"), "T");
  EXPECT_EQ(Read(d / "taken.txt"), "X");
  EXPECT_EQ(Read(d / "file.txt"), "F");
  EXPECT_EQ(Read(d / "src/a.txt"), "A");
}

TEST_F(Shell, MoveAcrossFileSystemsCopiesThenDeletes) {
  struct stat here {}, shm {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(d.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
  QTemporaryDir other(QStringLiteral("/dev/shm/zt-test-XXXXXX"));
  ASSERT_TRUE(other.isValid());
  const std::string target = other.path().toStdString() + "/moved";
  EXPECT_TRUE(ShellRename(p("src"), target));
  EXPECT_EQ(Read(fs::path(target) / "sub/b.txt"), "B");
  EXPECT_FALSE(fs::exists(d / "src"));
}

}  // namespace
