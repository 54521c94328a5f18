// Helpers of the self-extracting program tests: archives made with the independent tools or by hand,
// the Unlha32 and Cab32 commands that make programs, and running a made program under wine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/libraries/library_loader.h"
#include "tests/support/test_files.h"

namespace zt::test {

namespace fs = std::filesystem;

// An LZH archive of level 0 headers with stored (-lh0-) members, names written as given: for names no
// archiver would write. method replaces "-lh0-" in every header when given.
std::string StoredLzh(const std::vector<std::pair<std::string, std::string>> &members, const char *method = "-lh0-");

// A level-2 member (header and data) as our own writer makes it, with a Unix mode when given: for links.
std::string Level2Member(const std::string &name, const std::string &data, const char *method,
                         std::optional<uint16_t> mode = std::nullopt);

// A cabinet of one stored folder, names written as given (attributes 0x80 marks a UTF-8 name): for names
// that the cabinet tools here do not write (code page 932, hostile ones).
struct CabMember {
  std::string rawName;
  std::string data;
  uint16_t attributes = 0x20;
};
std::string StoredCab(const std::vector<CabMember> &members);

// A tree of files under root/name (folders made): a text in many blocks, random bytes, runs, an empty file,
// and names in Japanese, one with 0x5C as the second byte in code page 932 (表).
std::map<std::string, std::string> SampleTree(const fs::path &root);

// The loaded library ("Unlha32.so" + "Unlha"); its command is null when the file does not load.
const LibraryFunctions &Library(const std::string &file, const std::string &prefix);

// Q("/a b") == "\"/a b\"".
std::string Q(const std::string &path);

// Regular files below root, by relative path, and the temporary names any writer left (".zt-*", "~ztsfx*").
std::map<std::string, std::string> Files(const fs::path &root);
int Leftovers(const fs::path &root);
using zt::testing::TreeDifference;

// Runs program under wine: program /auto "Z:\folder" (or the given arguments); its exit status, -1 when wine
// did not run. stderr receives what the program wrote there.
int RunUnderWine(const fs::path &program, const std::vector<std::string> &arguments, std::string *stderrText = nullptr);
// "Z:\tmp\x" for /tmp/x: the path a program under wine sees.
std::string WinePath(const fs::path &path);
// Empty when the programs can run here; otherwise why not (for GTEST_SKIP).
std::string WineMissing();

// A virtual display of its own for a test (Xvfb, picked with -displayfd), gone with the object.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay &) = delete;
  VirtualDisplay &operator=(const VirtualDisplay &) = delete;
  [[nodiscard]] const std::string &name() const { return m_name; }  // ":12"; empty when Xvfb did not start
  [[nodiscard]] std::string messages() const;                       // what Xvfb wrote to its standard error

 private:
  int m_pid = -1;
  int m_numberPipe = -1;
  std::string m_name;
  std::string m_log;
};

// Runs program (no arguments: a windowed form) under wine on display and, once its first window is up,
// presses Return on whatever window it shows, every 0.6 s, until it ends: the default of every window it
// has (展開 in the main window, いいえ in the overwrite question, OK in the report). The exit status, -1 when it
// did not end within timeoutSeconds, -2 when it ended, or the time ran out, without a window shown; what
// wine said then goes to stderr. The time only runs out on a fault or a very slow machine: a program that
// works ends in a few seconds.
int RunWindowedUnderWine(const fs::path &program, const std::string &display, int timeoutSeconds = 90);

}  // namespace zt::test
