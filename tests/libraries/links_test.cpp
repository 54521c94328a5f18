// Links and special files in every format that can carry them (tar, ZIP, LZH, RAR 4, RAR 5), made byte by
// byte so that each archive holds exactly the members of the case. A link is judged by where it leads once
// the links already made are followed, whichever order the archive gives them in; devices and FIFOs are
// never made; links that stay inside are made as they are.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/libraries/fixture_formats.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

using M = FixtureMember;

struct Case {
  const char *what;
  std::vector<M> members;
  std::vector<std::string> made;     // names that must exist afterwards (links not followed)
  std::vector<std::string> notMade;  // names that must not exist
  bool ok;                           // the call's result is 0
};

const M kFolderD{"d/", M::Folder}, kFolderE{"d/e/", M::Folder};

const Case kCases[] = {
    {"each link looks inside, the second leads outside through the first",
     {kFolderD, kFolderE, {"d/e/up", M::Symlink, "../.."}, {"d/e/far", M::Symlink, "up/../../x"}, {"after.txt", M::File, "after"}},
     {"d/e/up", "after.txt"},
     {"d/e/far"},
     false},
    {"the same two links the other way round: the second would turn the first outwards",
     {kFolderD, kFolderE, {"d/e/far", M::Symlink, "up/../../x"}, {"d/e/up", M::Symlink, "../.."}, {"after.txt", M::File, "after"}},
     {"d/e/far", "after.txt"},
     {"d/e/up"},
     false},
    {"a chain that stays inside",
     {{"c/", M::Folder}, {"c/data.txt", M::File, "data"}, {"b", M::Symlink, "c"}, {"a", M::Symlink, "b/data.txt"}},
     {"a", "b", "c/data.txt"},
     {},
     true},
    {"a link to itself",
     {{"loop", M::Symlink, "loop/x"}, {"after.txt", M::File, "after"}},
     {"after.txt"},
     {"loop"},
     false},
    {"a device and a FIFO",
     {{"dev", M::CharDevice}, {"pipe", M::Fifo}, {"after.txt", M::File, "after"}},
     {"after.txt"},
     {"dev", "pipe"},
     false},
};

class Links : public ::testing::TestWithParam<FixtureFormat> {};

TEST_P(Links, AreJudgedByWhereTheyLeadAndSpecialFilesAreNeverMade) {
  const FixtureFormat &format = GetParam();
  auto library = Archiver::load(format.library);
  ASSERT_TRUE(library) << format.library.fileName;
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case &c = kCases[i];
    SCOPED_TRACE(c.what);
    const std::string archive = root + "/case" + std::to_string(i) + ".bin";
    WriteFile(archive, format.make(c.members));
    const std::string out = root + "/out" + std::to_string(i);
    const int result = library->run(format.library.command(archive, out));
    EXPECT_EQ(result == 0, c.ok) << library->output();
    for (const std::string &name : c.made)
      EXPECT_TRUE(fs::exists(fs::symlink_status(out + "/" + name))) << name << " must be made: " << library->output();
    for (const std::string &name : c.notMade)
      EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/" + name))) << name << " must not be made";
    for (const M &m : c.members) {
      if (m.type == M::File && fs::exists(out + "/" + m.name)) {
        EXPECT_EQ(ReadFile(out + "/" + m.name), m.data) << m.name;
      }
      if (m.type == M::Symlink && fs::is_symlink(out + "/" + m.name)) {
        EXPECT_EQ(fs::read_symlink(out + "/" + m.name).string(), m.data) << m.name << ": a link keeps its text";
      }
    }
    EXPECT_FALSE(fs::exists(root + "/x")) << "nothing outside the folder";
    EXPECT_EQ(library->check(archive, 2) != 0, true) << "the archive itself is sound";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Links, ::testing::ValuesIn(kFixtureFormats),
                         [](const ::testing::TestParamInfo<FixtureFormat> &info) { return std::string(info.param.name); });

}  // namespace
