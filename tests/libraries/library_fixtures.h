// Every library that unpacks, each with a way to make an archive of plain files for it here: the rows of the
// tables that put the same fault to all of them (a command malformed, an existing file, a cancel, a full
// disk, names that leave the folder).
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/libraries/library_test_support.h"

namespace zt::test {

using PlainFiles = std::vector<std::pair<std::string, std::string>>;  // name (raw bytes, '/' folders), bytes

struct LibraryFixture {
  const char *name;
  LibraryUse library;
  // Writes an archive holding files into folder and returns its path (Jack32: the first piece of a set).
  std::string (*make)(const std::string &folder, const PlainFiles &files);
  bool oneFileOnly = false;  // a set of pieces joins into one file (Jack32): only the first file is used
  bool anyName = true;       // the format stores any name bytes (Jack32's pieces carry a plain name only)
};

inline void PrintTo(const LibraryFixture &f, std::ostream *os) { *os << f.name; }

[[nodiscard]] const std::vector<LibraryFixture> &LibraryFixtures();

}  // namespace zt::test
