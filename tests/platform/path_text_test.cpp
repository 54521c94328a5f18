#include "platform/path_text.h"
#include "platform/run_interfaces.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace zt;

TEST(PathText, RoutinesTakePathsApartAtSlashesAndDots) {
  using Fn = std::function<std::string(std::string_view)>;
  const Fn add = AddTrailingBackslash, strip = StripTrailingBackslash, folder = FolderOfPath,
           name = FileNameOfPath, ext = StripExtension, base = BaseNameOfPath, bare = WithoutTrailingSlash;
  struct Case {
    const Fn *fn;
    std::string_view in, want;
  } cases[] = {
      {&add, "/a", "/a/"},         {&add, "/a/", "/a/"},         {&add, "", "/"},
      {&add, "/", "/"},            {&strip, "/a/", "/a"},        {&strip, "/a//", "/a/"},
      {&strip, "/a", "/a"},        {&strip, "/", ""},            {&strip, "", ""},
      {&bare, "/a/", "/a"},        {&bare, "/a", "/a"},          {&bare, "/", "/"},  {&bare, "a//", "a/"},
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
    EXPECT_EQ(DeepestFolder(cases[i].drop), cases[i].want) << "case " << i;
    droppedFiles = cases[i].drop;
    EXPECT_EQ(DeepestDroppedFolder(), cases[i].want) << "case " << i << ": the last drop's list";
  }
  droppedFiles.clear();
}

}  // namespace
