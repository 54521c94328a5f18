#include "extract/folder_placement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "run_fakes.h"

namespace fs = std::filesystem;

namespace zt::testing {
namespace {

// A tree as a list of entries: "name/" a folder, "name" a file holding its own file name, "name@" a link to ".".
void Make(const std::string &root, const std::vector<std::string> &entries) {
  for (const std::string &e : entries) {
    if (e.ends_with('/')) fs::create_directories(root + e);
    else if (e.ends_with('@')) fs::create_symlink(".", root + e.substr(0, e.size() - 1));
    else WriteFile(root + e, fs::path(e).filename().string());
  }
}

// Every entry under root, sorted, in the same notation (folders end with '/').
std::vector<std::string> Tree(const std::string &root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      out.push_back(rel + "@");
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out.push_back(rel + "/");
    } else {
      EXPECT_EQ(ReadFile(it->path().string()), it->path().filename().string())
          << "a file's bytes must travel with it: " << rel;
      out.push_back(rel);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

class FolderPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = dir.path().toStdString() + "/D/";
    fs::create_directories(base);
    fs::create_directories(dir.path().toStdString() + "/app/");
    SetAppFolder(dir.path().toStdString() + "/app/");
  }
  QTemporaryDir dir;
  std::string base;
  EventLog log;
  ServicesScope services{log};
};

TEST_F(FolderPlacementTest, MakeTempFolderTakesTheFirstFreeNumber) {
  struct Case {
    std::vector<std::string> existing;
    std::string want;
  };
  const Case cases[] = {
      {{}, "~zttmp"},
      {{"~zttmp/"}, "~zttmp_1"},
      {{"~zttmp/", "~zttmp_1/"}, "~zttmp_2"},
      {{"~zttmp"}, "~zttmp_1"},            // a file of that name counts as taken
      {{"~zttmp@"}, "~zttmp_1"},           // so does a link
      {{"~zttmp_1/"}, "~zttmp"},
      {{"~zttmp/", "~zttmp_2/"}, "~zttmp_1"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string d = base + std::to_string(i) + "/";
    fs::create_directories(d);
    Make(d, cases[i].existing);
    const auto got = MakeTempFolder(d);
    ASSERT_TRUE(got) << "case " << i;
    EXPECT_EQ(*got, d + cases[i].want + "/") << "case " << i;
    EXPECT_TRUE(fs::is_directory(d + cases[i].want)) << "case " << i << ": it must be created";
  }
  EXPECT_FALSE(MakeTempFolder(base + "missing/")) << "a base folder that does not exist";
  EXPECT_FALSE(MakeTempFolder("/proc/")) << "a folder where nothing can be made";
}

TEST_F(FolderPlacementTest, NumbersRunOutAfter9999AndTheProgramEnds) {
  // Dangling links are the cheapest taken names.
  auto take = [&](const std::string &name) { ASSERT_EQ(::symlink("none", (base + name).c_str()), 0); };
  take("~zttmp");
  take("x");
  for (int i = 1; i <= 9999; ++i) {
    take("~zttmp_" + std::to_string(i));
    take("x_" + std::to_string(i));
  }
  EXPECT_THROW((void)MakeTempFolder(base), ProgramEnded);
  EXPECT_FALSE(fs::exists(base + "~zttmp_10000"));
  EXPECT_THROW((void)UniqueFolderName(base, "x"), ProgramEnded);
  EXPECT_EQ(services.messages.shown,
            (std::vector<std::pair<std::string, std::string>>{{"フォルダが作れませぬ", "予期できたエラー（笑）"},
                                                              {"フォルダ名が付けれられません", "予期できたエラー・・・"}}));
  fs::remove(base + "x_9999");
  EXPECT_EQ(UniqueFolderName(base, "x"), "x_9999") << "the last number is still used";
}

TEST_F(FolderPlacementTest, UniqueFolderNameIsANameNotAPath) {
  struct Case {
    std::vector<std::string> existing;
    std::string name, want;
  };
  const Case cases[] = {
      {{}, "foo", "foo"},
      {{"foo/"}, "foo", "foo_1"},
      {{"foo"}, "foo", "foo_1"},
      {{"foo/", "foo_1/"}, "foo", "foo_2"},
      {{"foo_1/"}, "foo", "foo"},
      {{"Foo/"}, "foo", "foo"},        // names differ by case on this file system
      {{}, "", "_1"},                  // the folder itself is always taken
      {{"_1/"}, "", "_2"},
      {{"資料/"}, "資料", "資料_1"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string d = base + "u" + std::to_string(i) + "/";
    fs::create_directories(d);
    Make(d, cases[i].existing);
    EXPECT_EQ(UniqueFolderName(d, cases[i].name), cases[i].want) << "case " << i;
  }
}

TEST_F(FolderPlacementTest, FirstReturnsTheBaseWithFolderOffAndFailsQuietlyWhenItCannotMake) {
  FakePanel panel(log);
  EXPECT_EQ(ztExtractFolder1st(panel, base), base);
  EXPECT_EQ(Tree(base), std::vector<std::string>{});
  panel.options[PanelOption::Folder] = true;
  EXPECT_EQ(ztExtractFolder1st(panel, base), base + "~zttmp/");
  EXPECT_EQ(ztExtractFolder1st(panel, base + "nowhere/"), std::nullopt);
  EXPECT_TRUE(services.messages.shown.empty()) << "the run reports it, not the routine";
}

// The lift: what strExDir (the archive-named folder "foo" in D) holds and what D held before,
// and what D holds after.
TEST_F(FolderPlacementTest, TheLiftOfALoneTopFolder) {
  struct Case {
    const char *what;
    std::vector<std::string> before;  // inside D; the archive-named folder is exDir
    std::string exDir, orgData;
    std::string wantReturn;  // relative to D
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"same name: the content sits directly in foo, no foo_1 left",
       {"foo/", "foo/foo/", "foo/foo/a.txt", "foo/foo/sub/", "foo/foo/sub/b.txt"}, "foo/", "foo", "foo/",
       {"foo/", "foo/a.txt", "foo/sub/", "foo/sub/b.txt"}},
      {"another name, free in D: lifted, foo removed",
       {"foo/", "foo/bar/", "foo/bar/a.txt"}, "foo/", "foo", "bar", {"bar/", "bar/a.txt"}},
      {"another name, taken in D: bar_1, the user's bar untouched",
       {"bar/", "bar/keep.txt", "foo/", "foo/bar/", "foo/bar/a.txt"}, "foo/", "foo", "bar_1",
       {"bar/", "bar/keep.txt", "bar_1/", "bar_1/a.txt"}},
      {"one file stays", {"foo/", "foo/a.txt"}, "foo/", "foo", "foo/", {"foo/", "foo/a.txt"}},
      {"two folders stay", {"foo/", "foo/x/", "foo/y/"}, "foo/", "foo", "foo/", {"foo/", "foo/x/", "foo/y/"}},
      {"empty stays", {"foo/"}, "foo/", "foo", "foo/", {"foo/"}},
      {"a hidden folder is not a plain one", {"foo/", "foo/.git/"}, "foo/", "foo", "foo/", {"foo/", "foo/.git/"}},
      {"a link to a folder is not a plain one", {"foo/", "foo/l@"}, "foo/", "foo", "foo/", {"foo/", "foo/l@"}},
      {"a dot-file beside the folder keeps it from being lifted (it would be left behind)",
       {"foo/", "foo/bar/", "foo/.hidden"}, "foo/", "foo", "foo/", {"foo/", "foo/.hidden", "foo/bar/"}},
      {"same name while the user's foo_1 exists: foo_1 untouched",
       {"foo/", "foo/foo/", "foo/foo/a.txt", "foo_1/", "foo_1/mine.txt"}, "foo/", "foo", "foo/",
       {"foo/", "foo/a.txt", "foo_1/", "foo_1/mine.txt"}},
      {"the archive-named folder is foo_1 because the user has foo: foo untouched",
       {"foo/", "foo/mine.txt", "foo_1/", "foo_1/foo/", "foo_1/foo/a.txt"}, "foo_1/", "foo", "foo_1/",
       {"foo/", "foo/mine.txt", "foo_1/", "foo_1/a.txt"}},
      {"the name is taken by a dangling link: a free name instead",
       {"foo/", "foo/bar/", "foo/bar/a.txt"}, "foo/", "foo", "bar_1", {"bar@", "bar_1/", "bar_1/a.txt"}},
      {"case counts: Foo inside foo is another name",
       {"foo/", "foo/Foo/", "foo/Foo/a.txt"}, "foo/", "foo", "Foo", {"Foo/", "Foo/a.txt"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    const std::string d = base + "l" + std::to_string(i) + "/";
    fs::create_directories(d);
    Make(d, c.before);
    if (std::string(c.what).starts_with("the name is taken by a dangling link")) fs::create_symlink("/nowhere", d + "bar");
    ASSERT_EQ(::chdir((d + c.exDir).c_str()), 0);  // the lift must not remove the working directory under us
    EXPECT_EQ(ztExtractFolder2nd(d + c.exDir, d, c.orgData), d + c.wantReturn) << "case " << i << ": " << c.what;
    EXPECT_EQ(Tree(d), c.after) << "case " << i << ": " << c.what;
    if (c.wantReturn != c.exDir || c.before.size() != c.after.size()) {
      EXPECT_EQ(fs::current_path().string() + "/", AppFolder()) << "case " << i << ": " << c.what << " (working directory)";
    }
    ASSERT_EQ(::chdir(AppFolder().c_str()), 0);
  }
}

TEST_F(FolderPlacementTest, AReadOnlyLoneFolderIsNotLifted) {
  Make(base, {"foo/", "foo/bar/", "foo/bar/a.txt"});
  ASSERT_EQ(::chmod((base + "foo/bar").c_str(), 0555), 0);
  EXPECT_EQ(ztExtractFolder2nd(base + "foo/", base, "foo"), base + "foo/");
  EXPECT_TRUE(fs::exists(base + "foo/bar/a.txt"));
  ::chmod((base + "foo/bar").c_str(), 0755);
}

TEST_F(FolderPlacementTest, RenameNoReplaceNeverReplacesAFolderOrAFile) {
  Make(base, {"a/", "a/x", "b/", "f", "g"});
  EXPECT_FALSE(RenameNoReplace(base + "a/", base + "b/")) << "an empty folder is not replaced either";
  EXPECT_FALSE(RenameNoReplace(base + "f", base + "g"));
  EXPECT_TRUE(RenameNoReplace(base + "a/", base + "c/"));
  EXPECT_EQ(Tree(base), (std::vector<std::string>{"b/", "c/", "c/x", "f", "g"}));
}

}  // namespace
}  // namespace zt::testing
