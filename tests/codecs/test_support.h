// Helpers of the codec tests and of the UnArj32j, Jack32 and Cab32 library tests: files, trees, tools, and a
// tiny ARJ writer for the archives that Debian's arj cannot be made to write (other makers' systems, hostile
// names, flags).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace zt::test {

namespace fs = std::filesystem;

// Files and tools as every test uses them (tests/support/test_files.h); a path converts to their text.
using zt::testing::HaveTool;
using zt::testing::ReadFile;
using zt::testing::WriteFile;
// Every regular file below root: relative path -> bytes (temporary files included, so leftovers show).
std::map<std::string, std::string> Tree(const fs::path &root);
// Every name below root, files and folders.
std::vector<std::string> Names(const fs::path &root);
// HaveTool under the name some tests still call.
inline bool Have(const char *tool) { return HaveTool(tool); }
// Runs a shell command in folder; returns its exit status (-1 when it did not run).
int RunIn(const fs::path &folder, const std::string &command);
// Text that LZ77 compresses well, in many blocks, with long and short matches: deterministic.
std::string Words(size_t bytes, uint32_t seed);
std::string RandomBytes(size_t bytes, uint32_t seed);
// One bzip2 stream of data, as libbz2 writes it at that level (1-9).
std::string Bzip2Compress(const std::string &data, int level);
// Appends v in little-endian order, as the archive formats store their numbers.
void Put16(std::string &out, uint32_t v);
void Put32(std::string &out, uint32_t v);

struct ArjMember {
  std::string rawName;
  std::string data;        // stored (method 0)
  uint8_t hostOs = 0;      // 0 DOS, 2 Unix, 11 Win32
  uint8_t flags = 0x10;
  uint8_t fileType = 0;    // 0 binary, 3 directory
  uint32_t stamp = 0x5A8F6000;  // DOS time 2025-04-15 12:00:00 unless hostOs is Unix
  uint16_t accessMode = 0x20;
};
// An ARJ archive with stored members, headers with correct CRC-32s.
std::string MakeStoredArj(const std::vector<ArjMember> &members, uint8_t mainHostOs = 0);

}  // namespace zt::test
