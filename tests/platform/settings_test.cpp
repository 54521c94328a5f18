#include "platform/settings.h"

#include "platform/folders.h"
#include "scoped_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace zt;
using zt::testing::ScopedEnv;

struct AppFolderScope {
  ~AppFolderScope() { SetAppFolder(""); }
};

TEST(Settings, LiveInZemtropaIniOfAWritableProgramFolder) {
  QTemporaryDir tmp, config;
  const ScopedEnv xdg("XDG_CONFIG_HOME", config.path().toStdString());
  const AppFolderScope restore;
  SetAppFolder(tmp.path().toStdString());
  EXPECT_EQ(AppFolder(), tmp.path().toStdString() + "/");
  EXPECT_EQ(SettingsFolder(), AppFolder()) << "the portable layout keeps its settings beside the program";
  EXPECT_EQ(ReadSetting("Main", "Top", "0"), "0") << "no file: the default";
  WriteSetting("Main", "Top", "150");
  WriteSetting("JACK", "JackRipSize", "");
  EXPECT_EQ(ReadSetting("main", "TOP", "0"), "150");
  EXPECT_EQ(ReadSetting("Jack", "JackRipSize", "1423"), "") << "present but empty is not the default";
  EXPECT_TRUE(fs::is_regular_file(AppFolder() + "Zemtropa.ini"));
  EXPECT_TRUE(fs::is_empty(config.path().toStdString())) << "nothing goes to the user's configuration folder";
}

TEST(Settings, TheFolderIsTheProgramFolderOnlyWhenItIsWritable) {
  struct Case {
    const char *app;
    bool writable;
    const char *configHome, *want;
  } cases[] = {
      {"/b/bin/", true, "/h/.config", "/b/bin/"},
      {"/opt/zemtropa/", false, "/h/.config", "/h/.config/zemtropa/"},
      {"/opt/zemtropa/", false, "/h/cfg/", "/h/cfg/zemtropa/"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ChooseSettingsFolder(cases[i].app, cases[i].writable, cases[i].configHome), cases[i].want) << "case " << i;
  const ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(ChooseSettingsFolder("/opt/zemtropa/", false, ""), "/home/someone/.config/zemtropa/")
      << "without XDG_CONFIG_HOME: ~/.config";
}

// A folder this process cannot write to, even as root: a read-only tmpfs in a private mount namespace, or for
// an ordinary user a folder without write permission. "" when neither can be had.
std::string ReadOnlyFolder(const std::string &under) {
  const std::string folder = under + "/ro";
  fs::create_directories(folder);
  if (::geteuid() != 0) {
    ::chmod(folder.c_str(), 0555);
    return folder;
  }
  static const bool privateMounts = ::unshare(CLONE_NEWNS) == 0 &&
                                    ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!privateMounts || ::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) return "";
  return folder;
}

TEST(Settings, AnInstalledProgramKeepsThemInTheUsersConfigurationFolder) {
  QTemporaryDir tmp, config;
  const std::string program = ReadOnlyFolder(tmp.path().toStdString());
  if (program.empty()) GTEST_SKIP() << "no read-only folder to be had here (root without a private mount namespace)";
  ASSERT_NE(::access(program.c_str(), W_OK), 0) << "the program folder must be unwritable for this test";
  const std::string configHome = config.path().toStdString() + "/deeper/config";
  const ScopedEnv xdg("XDG_CONFIG_HOME", configHome);
  const AppFolderScope restore;
  SetAppFolder(program);

  EXPECT_EQ(AppFolder(), program + "/") << "the libraries and logo.jpg stay where the program is";
  EXPECT_EQ(SettingsFolder(), configHome + "/zemtropa/");
  WriteSetting("Main", "TopMost", "0");
  EXPECT_EQ(ReadSetting("Main", "TopMost", "-1"), "0");
  EXPECT_TRUE(fs::is_regular_file(configHome + "/zemtropa/Zemtropa.ini"));
  struct stat st {};
  ASSERT_EQ(::stat((configHome + "/zemtropa").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder of the user's own settings is private";
  EXPECT_FALSE(fs::exists(program + "/Zemtropa.ini"));
  if (::geteuid() == 0) ::umount2(program.c_str(), MNT_DETACH);
}

TEST(DesktopFolder, IsTheXdgDesktopOfTheUser) {
  QTemporaryDir home;
  const std::string h = home.path().toStdString();
  std::ofstream(h + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n";
  const ScopedEnv homeVar("HOME", h), config("XDG_CONFIG_HOME", h);
  EXPECT_EQ(DesktopFolder(), h + "/デスクトップ");
}

}  // namespace
