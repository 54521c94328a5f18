// The formats the fixture writers make, each with the library that reads it: one table for the tests that
// put the same members into every format.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/libraries/fixture_writers.h"
#include "tests/libraries/library_test_support.h"

namespace zt::test {

struct FixtureFormat {
  const char *name;
  LibraryUse library;
  std::string (*make)(const std::vector<FixtureMember> &);
};

inline void PrintTo(const FixtureFormat &f, std::ostream *os) { *os << f.name; }

inline const FixtureFormat kFixtureFormats[] = {
    {"tar", kTar, [](const std::vector<FixtureMember> &m) { return MakeTar(m); }},
    {"tar_gz", kTar, [](const std::vector<FixtureMember> &m) { return MakeTar(m, true); }},
    {"zip", kUnZip, [](const std::vector<FixtureMember> &m) { return MakeZip(m); }},
    {"lzh", kUnlha, [](const std::vector<FixtureMember> &m) { return MakeLzh(m); }},
    {"rar4", kUnrar, [](const std::vector<FixtureMember> &m) { return MakeRar4(m); }},
    {"rar5", kUnrar, [](const std::vector<FixtureMember> &m) { return MakeRar5(m); }},
};

}  // namespace zt::test
