// Helpers for the archiver library tests: load a library from the program folder with dlopen and call its
// four C functions, run the independent tools, and compare extracted trees.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "archivers/archiver_abi.h"
#include "tests/codecs/test_support.h"  // ReadFile, WriteFile, RandomBytes, MakeStoredArj
#include "tests/libraries/library_loader.h"

namespace zt::test {

// How the program calls a library to extract: its file, its function prefix, the switch text before the
// quoted archive, and what follows the folder inside the closing quote (the folder ends with '/').
struct LibraryUse {
  const char *fileName, *prefix, *extract, *folderEnd;
  // The command that extracts archive into folder, as the program writes it.
  [[nodiscard]] std::string command(const std::string &archive, const std::string &folder) const;
};
constexpr LibraryUse kUnlha{"Unlha32.so", "Unlha", "x ", "/"};
constexpr LibraryUse kUnZip{"UnZip32.so", "UnZip", "-x ", "/"};
constexpr LibraryUse kCab{"Cab32.so", "Cab", "-x ", "/"};
constexpr LibraryUse kUnrar{"UnRar32.so", "Unrar", "-x ", "//"};
constexpr LibraryUse kTar{"Tar32.so", "Tar", "-x ", "//"};
constexpr LibraryUse kUnarj{"UnArj32j.so", "Unarj", "x -hk -jyc ", "/"};
constexpr LibraryUse kJack{"Jack32.so", "Jack", "-c ", "//"};
inline void PrintTo(const LibraryUse &use, std::ostream *os) { *os << use.prefix; }
// Every library the program extracts with, in the program's order.
constexpr LibraryUse kEveryLibrary[] = {kUnlha, kCab, kUnZip, kUnrar, kTar, kUnarj, kJack};

class Archiver {
 public:
  // fileName "Tar32.so", prefix "Tar"; nullptr when the library is not built or lacks a function.
  static std::unique_ptr<Archiver> load(const std::string &fileName, const std::string &prefix);
  static std::unique_ptr<Archiver> load(const LibraryUse &use) { return load(use.fileName, use.prefix); }
  ~Archiver();
  // Calls the command function as the program does (owner 0, a 65 535-byte buffer); the result as returned.
  int run(const std::string &commandLine);
  [[nodiscard]] const std::string &output() const { return m_output; }
  int check(const std::string &path, int mode) { return m_f.check ? m_f.check(path.c_str(), mode) : 0; }
  [[nodiscard]] bool hasCheck() const { return m_f.check != nullptr; }
  int running() { return m_f.running(); }
  uint16_t version() { return m_f.version(); }
  [[nodiscard]] const LibraryFunctions &functions() const { return m_f; }

 private:
  Archiver() = default;
  LibraryFunctions m_f;
  std::string m_output;
};

// Q("/a b") == "\"/a b\"": the quoting of the program's command texts.
std::string Q(const std::string &path);
// Single-quotes a word for /bin/sh (zt::testing::Quote).
inline std::string Sh(const std::string &word) { return zt::testing::Quote(word); }
// Runs a shell command; its exit status (-1 when it could not run).
int Shell(const std::string &command);
std::string DataFile(const std::string &name);

// Everything under root: "dir/" -> "", "file" -> its bytes, "link" -> "-> target".
std::map<std::string, std::string> TreeOf(const std::string &root);
// Names of the temporary files the libraries write before a member is whole (".zt-*.tmp") left under root.
int TemporaryLeftovers(const std::string &root);
using zt::testing::TreeDifference;

}  // namespace zt::test
