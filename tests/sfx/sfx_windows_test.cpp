// The made self-extracting programs in their windowed forms, under wine on a virtual display: each window
// answered with its default button, as a user who only presses Enter would.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "libraries/sfx/sfx_maker.h"
#include "tests/codecs/test_support.h"
#include "tests/sfx/sfx_test_support.h"

namespace {

using namespace zt::test;

// The windowed forms on a virtual display, each window answered with its default button.
// Their wine prefix is their own (the fixture makes it): wine draws every program of a prefix on the display
// of the first one that started its server, so the tests stop that server before and after.
class SfxWindows : public testing::Test {
 protected:
  void SetUp() override {
    std::string missing = WineMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (!Have("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    if (!Have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start:\n" << display.messages();
    ASSERT_NE(Library("Unlha32.so", "Unlha").command, nullptr);
    StopServer();
  }
  void TearDown() override { StopServer(); }
  int Run(const fs::path &program) { return RunWindowedUnderWine(program, display.name()); }
  // -k asks the server and its programs to end; -w waits until they have, so that the next program does
  // not reach a server on its way out.
  static void StopServer() { std::system("wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1"); }

  QTemporaryDir dir;
  fs::path root{dir.path().toStdString()};
  VirtualDisplay display;
  const std::vector<std::pair<std::string, std::string>> members = {{"a.txt", "a\n"}, {"\x95\x5C\\b.txt", "b\n"}};
  const std::map<std::string, std::string> tree = {{"a.txt", "a\n"}, {"表/b.txt", "b\n"}};
};

// The asking form: the main window's default unpacks into the program's own folder; a second run meets the
// files and keeps them when the question is answered with its default (いいえ).
TEST_F(SfxWindows, TheAskingFormUnpacksBesideItselfAndAsksBeforeReplacing) {
  fs::create_directories(root / "box");
  fs::path archive = root / "box/setup.tmp";
  WriteFile(archive, StoredLzh(members));
  ASSERT_EQ(CallCommand(Library("Unlha32.so", "Unlha"), "s -x1 " + Q(archive.string()) + " -gw"), 0);
  fs::remove(archive);
  fs::path program = root / "box/setup.exe";
  EXPECT_EQ(Run(program), 0);
  std::map<std::string, std::string> want = tree;
  want["setup.exe"] = ReadFile(program);
  EXPECT_EQ(TreeDifference(Files(root / "box"), want), "");

  WriteFile(root / "box/a.txt", "the user's a\n");
  EXPECT_EQ(Run(program), 0) << "keeping a file on the user's answer is no failure";
  EXPECT_EQ(ReadFile(root / "box/a.txt"), "the user's a\n");
  EXPECT_EQ(Leftovers(root / "box"), 0);
}

// The folder form asks nothing: a new folder named after the program, "(2)" when the name is taken.
TEST_F(SfxWindows, TheFolderFormUnpacksIntoANewFolderNamedAfterItself) {
  fs::path archive = root / "photos.tmp";
  WriteFile(archive, StoredLzh(members));
  ASSERT_EQ(CallCommand(Library("Unlha32.so", "Unlha"), "s -x1 " + Q(archive.string()) + " -gw3"), 0);
  fs::path program = root / "photos.exe";
  EXPECT_EQ(Run(program), 0);
  EXPECT_EQ(TreeDifference(Files(root / "photos"), tree), "");
  EXPECT_EQ(Run(program), 0);
  EXPECT_EQ(TreeDifference(Files(root / "photos (2)"), tree), "") << "the taken name is left alone";
  EXPECT_EQ(TreeDifference(Files(root / "photos"), tree), "");
}

}  // namespace
