// What the tests with the real archiver libraries share: the libraries of the program folder, loaded once,
// the independent tools, and snapshots of folders to compare outputs by.
#pragma once

#include <sys/stat.h>

#include <QCryptographicHash>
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

// A file's bytes as a snapshot keeps them: short ones as they are, long ones by size and MD5, so that a
// difference stays readable and an expected tree can be written out: "<144608 bytes, md5 88cb...1228>".
inline std::string Digest(const std::string &bytes) {
  if (bytes.size() <= 64) return bytes;
  const QByteArray md5 = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                                  QCryptographicHash::Md5).toHex();
  return "<" + std::to_string(bytes.size()) + " bytes, md5 " + md5.toStdString() + ">";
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
