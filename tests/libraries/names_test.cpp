// Member names as their makers wrote them, made byte by byte: code page 932 (Japanese Windows) with the
// trail byte 0x5C that is also '\', UTF-8 (LHA and RAR tools on Linux and macOS), control characters. Each
// must come out under the name a Japanese user reads, in UTF-8, split into folders only where the maker put
// a separator.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/codecs/test_support.h"
#include "tests/libraries/fixture_formats.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

using M = FixtureMember;

// 日本語/表.txt in code page 932: 表 is 0x95 0x5C.
const std::string kCp932Folder = "\x93\xfa\x96\x7b\x8c\xea";
const std::string kCp932Table = "\x95\x5c.txt";

struct Row {
  const char *name;
  LibraryUse library;
  std::function<std::string()> make;
  std::vector<std::string> want;  // the files that must come out, relative to the folder
};

const Row kRows[] = {
    {"lzh_cp932", kUnlha, [] { return MakeLzh({{kCp932Folder + "/" + kCp932Table, M::File, "x"}}); }, {"日本語/表.txt"}},
    {"lzh_utf8", kUnlha, [] { return MakeLzh({{"日本語/表.txt", M::File, "x"}, {"ｶﾅ.txt", M::File, "x"}}); },
     {"日本語/表.txt", "ｶﾅ.txt"}},
    {"rar4_cp932_windows", kUnrar,
     [] { return MakeRar4({{kCp932Folder + "/" + kCp932Table, M::File, "x"}, {kCp932Table, M::File, "x"}}, 2); },
     {"日本語/表.txt", "表.txt"}},
    {"rar4_cp932_unix", kUnrar, [] { return MakeRar4({{kCp932Table, M::File, "x"}}, 3); }, {"表.txt"}},
    {"rar5_utf8", kUnrar, [] { return MakeRar5({{"日本語/表.txt", M::File, "x"}}); }, {"日本語/表.txt"}},
    // A newline or another control character is written as %XX, never into a file name.
    {"zip_control_characters", kUnZip, [] { return MakeZip({{"two\nlines\x01.txt", M::File, "x"}}); },
     {"two%0Alines%01.txt"}},
    {"lzh_control_characters", kUnlha, [] { return MakeLzh({{"two\nlines.txt", M::File, "x"}}); }, {"two%0Alines.txt"}},
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

class Names : public ::testing::TestWithParam<Row> {};

TEST_P(Names, ComeOutAsTheirMakerWroteThem) {
  const Row &row = GetParam();
  auto library = Archiver::load(row.library);
  ASSERT_TRUE(library) << row.library.fileName;
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string archive = root + "/archive.bin";
  WriteFile(archive, row.make());
  EXPECT_EQ(library->run(row.library.command(archive, root + "/out")), 0) << library->output();
  std::map<std::string, std::string> want;
  for (const std::string &name : row.want) {
    want[name] = "x";
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      want[name.substr(0, slash) + "/"] = "";
  }
  EXPECT_EQ(TreeDifference(TreeOf(root + "/out"), want), "") << library->output();
  EXPECT_NE(library->check(archive, 2), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Names, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// A name part longer than the file system takes (255 bytes here) cannot be written: that member is skipped
// and the call's result says so, the members around it still come out.
std::vector<FixtureMember> AroundLongNames() {
  const std::string longPart(300, 'n');
  return {{"a.txt", M::File, "before"},
          {longPart + ".txt", M::File, "x"},
          {"deep/" + longPart + "/x.txt", M::File, "x"},
          {"z.txt", M::File, "after"}};
}

std::vector<FixtureFormat> LongNameFormats() {
  std::vector<FixtureFormat> formats(std::begin(kFixtureFormats), std::end(kFixtureFormats));
  formats.push_back({"arj", kUnarj, [](const std::vector<FixtureMember> &members) {
                       std::vector<ArjMember> arj;
                       for (const FixtureMember &m : members) arj.push_back({m.name, m.data});
                       return MakeStoredArj(arj);
                     }});
  return formats;
}

class LongNames : public ::testing::TestWithParam<FixtureFormat> {};

TEST_P(LongNames, AreSkippedAndTheRestComesOut) {
  const FixtureFormat &format = GetParam();
  auto library = Archiver::load(format.library);
  ASSERT_TRUE(library) << format.library.fileName;
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string archive = root + "/archive.bin", out = root + "/out";
  WriteFile(archive, format.make(AroundLongNames()));
  EXPECT_NE(library->run(format.library.command(archive, out)), 0) << "a member not written is reported";
  EXPECT_EQ(ReadFile(out + "/a.txt"), "before") << library->output();
  EXPECT_EQ(ReadFile(out + "/z.txt"), "after") << "the call goes on after the long name: " << library->output();
  EXPECT_EQ(TemporaryLeftovers(out), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, LongNames, ::testing::ValuesIn(LongNameFormats()),
                         [](const ::testing::TestParamInfo<FixtureFormat> &info) { return std::string(info.param.name); });

}  // namespace
