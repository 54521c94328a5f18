// What the tests with the real archiver libraries share: the libraries of the program folder, loaded once,
// the independent tools, and snapshots of folders to compare outputs by.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "archivers/loader.h"
#include "run_fakes.h"

namespace zt::testing {

inline LoadedLibraries &RealLibraries() {
  static LoadedLibraries libs(ZT_PROGRAM_DIR "/");
  return libs;
}

inline LibraryAvailability RealAvailability() {
  LibraryAvailability a;
  for (const LibraryInfo &info : kLibraries) a.set(info.id, RealLibraries().version(info.id) > 0);
  return a;
}

inline bool HaveTool(const std::string &tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command quietly; true when it exits with 0.
inline bool Shell(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::string Quote(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A file's bytes as a snapshot keeps them: short ones as they are, long ones by size and hash, so that
// a difference stays readable.
inline std::string Digest(const std::string &bytes) {
  if (bytes.size() <= 64) return bytes;
  return "<" + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes)) + ">";
}

// Every entry below folder: "dir" for folders (their names end with '/'), the digest for files,
// "-> target" for links.
inline std::map<std::string, std::string> Snapshot(const std::string &folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  if (!fs::is_directory(folder)) return out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel + "/"] = "dir";
    else out[rel] = Digest(ReadFile(it->path().string()));
  }
  return out;
}

}  // namespace zt::testing
