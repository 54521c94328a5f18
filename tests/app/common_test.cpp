#include "app/common.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>

namespace {

using namespace zt;

TEST(PathText, RoutinesTakePathsApartAtSlashesAndDots) {
  using Fn = std::function<std::string(std::string_view)>;
  const Fn add = AddTrailingBackslash, strip = StripTrailingBackslash, folder = FolderOfPath,
           name = FileNameOfPath, ext = StripExtension, base = BaseNameOfPath;
  struct Case {
    const Fn *fn;
    std::string_view in, want;
  } cases[] = {
      {&add, "/a", "/a/"},         {&add, "/a/", "/a/"},         {&add, "", "/"},
      {&add, "/", "/"},            {&strip, "/a/", "/a"},        {&strip, "/a//", "/a/"},
      {&strip, "/a", "/a"},        {&strip, "/", ""},            {&strip, "", ""},
      {&folder, "/a/b.lzh", "/a/"}, {&folder, "b.lzh", ""},      {&folder, "/", "/"},
      {&folder, "/a/b/", "/a/b/"}, {&name, "/a/b.lzh", "b.lzh"}, {&name, "b.lzh", "b.lzh"},
      {&name, "/a/b/", ""},        {&base, "/a/b.lzh", "b"},     {&base, "/a/archive.tar.gz", "archive.tar"},
      {&base, "/a/README", ""},    {&ext, "/my.dir/file", "/my"}, {&ext, "noext", ""},
      {&ext, ".bashrc", ""},       {&folder, "/データ/圧縮.lzh", "/データ/"},
      {&base, "/データ/圧縮.lzh", "圧縮"},
      // A backslash is an ordinary character of a Linux name, never a separator.
      {&name, "/x/a\\b.lzh", "a\\b.lzh"}, {&folder, "C:\\a\\b.lzh", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ((*cases[i].fn)(cases[i].in), cases[i].want) << "case " << i << " " << cases[i].in;
}

TEST(PathText, DeepestDroppedFolderTakesTheFirstOfTheLongest) {
  struct Case {
    std::vector<std::string> drop;
    std::string want;
  } cases[] = {
      {{"/x/1.txt", "/long/2.txt", "/abcd/3.txt"}, "/long/"},
      {{"/a/1", "/a/b/c/2", "/a/b/3"}, "/a/b/c/"},
      {{}, ""},
      {{"relative.txt"}, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    droppedFiles = cases[i].drop;
    EXPECT_EQ(DeepestDroppedFolder(), cases[i].want) << "case " << i;
  }
  droppedFiles.clear();
}

TEST(Settings, LiveInZemtropaIniOfTheProgramFolder) {
  QTemporaryDir tmp;
  appFolder = tmp.path().toStdString() + "/";
  EXPECT_EQ(ReadSetting("Main", "Top", "0"), "0") << "no file: the default";
  WriteSetting("Main", "Top", "150");
  WriteSetting("JACK", "JackRipSize", "");
  EXPECT_EQ(ReadSetting("main", "TOP", "0"), "150");
  EXPECT_EQ(ReadSetting("Jack", "JackRipSize", "1423"), "") << "present but empty is not the default";
  std::ifstream in(appFolder + "Zemtropa.ini");
  EXPECT_TRUE(in.good());

  appFolder = tmp.path().toStdString() + "/missing/";
  WriteSetting("Main", "Top", "1");  // silent, and nothing is created
  EXPECT_EQ(ReadSetting("Main", "Top", "d"), "d");
  appFolder.clear();
}

TEST(Registry, OnlyTheDesktopValueHasATextAndItIsTheXdgDesktop) {
  QTemporaryDir home;
  const std::string h = home.path().toStdString();
  std::ofstream(h + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n";
  const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  const char *oldConfig = getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("HOME", h.c_str(), 1);
  setenv("XDG_CONFIG_HOME", h.c_str(), 1);

  struct Case {
    uint32_t root;
    std::string_view key, value, want;
  } cases[] = {
      {kHkeyCurrentUser, kShellFoldersKey, "Desktop", ""},  // want filled below
      {kHkeyCurrentUser, kShellFoldersKey, "desktop", ""},
      {0x80000002u, kShellFoldersKey, "Desktop", ""},
      {kHkeyCurrentUser, "Software\\Other", "Desktop", ""},
      {kHkeyCurrentUser, kShellFoldersKey, "Personal", ""},
  };
  const std::string desktop = h + "/デスクトップ";
  cases[0].want = cases[1].want = desktop;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ReadRegistryString(cases[i].root, cases[i].key, cases[i].value), cases[i].want) << "case " << i;

  setenv("HOME", oldHome.c_str(), 1);
  if (oldConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
