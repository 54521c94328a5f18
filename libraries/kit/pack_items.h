// What a packing command packs: the items named in its response file and the tree below them, read
// relative to the folder that was current when the call began, never through a symbolic link.
//
// The response file (the compression run writes it, one item a line):
//
//     "a.txt"          each line ends with LF or CR LF and holds one path between double quotes, nothing
//     "pics/*.*"       escaped, relative to the current folder at the time of the call; "name/*.*" is the
//     "sub/b.txt"      folder name and everything below it; any other path is that file or folder (a
//                      folder is packed with everything below it as well: every packing command recurses).
//
// The LHA response file starts with two lines of its own (the command "a -x1 -r2" and the quoted archive
// path): read it with ReadResponseLines, take those two lines, and hand the rest to ParsePackItems.
//
// A packing library then does, in this order:
//
//     PackSource source;                                  // holds the current folder open
//     source.open(outcome);
//     auto entries = WalkPackItems(source, items, {.links = true}, outcome);   // the whole tree, in order
//     NewArchiveFile archive; archive.create(path, outcome);                  // pack_output.h
//     PackProgress progress(interaction, outcome, TotalFileBytes(*entries));
//     for each entry: folders and links from the entry alone; files through PackFile, with
//                     progress.advance(name, bytes) as they are read (false: cancelled, stop)
//     archive.commit();                                   // nothing is left behind on any other path
//
// What stops the call: a malformed or empty list or an item escaping upwards (ParsePackItems refuses the
// list; RunPackCommand notes it as kErrorCommand), an item that is missing or a file or folder that cannot
// be read (noted here, Status::Fatal, kErrorArchive). What a format cannot hold is skipped with a warning:
// FIFOs, sockets and devices (never opened), and symbolic links where the walk is told to leave them out.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libraries/kit/status.h"

namespace zt::kit {

// Response files larger than this are refused rather than read.
inline constexpr size_t kMaxPackListBytes = 16u << 20;

// The lines of a response file, their LF or CR LF removed (a last line without one counts too). Only a
// regular file is read (a FIFO or a device is refused without blocking), at most kMaxPackListBytes, with no
// NUL byte; otherwise nullopt and *error says why.
// "a\r\n\"b\"\n\"c\"" -> {"a", "\"b\"", "\"c\""}
[[nodiscard]] std::optional<std::vector<std::string>> ReadResponseLines(const std::string &path,
                                                                        std::string *error = nullptr);

// The path of a line that holds one quoted path: the text between its first and its last double quote,
// taken as it is, with only blanks (space, tab) allowed outside them. A name with a quote in it survives,
// since nothing is escaped.
// QuotedLinePath("\"pics/*.*\"") == "pics/*.*"; QuotedLinePath(" \"a b\"\t") == "a b";
// QuotedLinePath("\"say \"hi\".txt\"") == "say \"hi\".txt";
// QuotedLinePath("a.txt"), ("\"a.txt"), ("\"a\" x"), ("x \"a\""), ("") -> nullopt
[[nodiscard]] std::optional<std::string> QuotedLinePath(std::string_view line);

struct PackItem {
  std::string path;          // relative, '/' separators, no "." or empty components: "pics", "sub/b.txt"
  bool wholeFolder = false;  // it was written "path/*.*"
};

// The items of the lines, in order. Lines that are empty or blank are skipped.
// {"\"a.txt\"", "\"pics/*.*\"", "\"./sub//b.txt\""} -> {a.txt}, {pics, whole folder}, {sub/b.txt}
// nullopt, with *error naming the line and the reason, for: a line that is not one quoted path; no item
// at all; an empty path or "*.*" alone; a path that is absolute or has a ".." component ("../x",
// "a/../b", "/etc/x"), since an item must stay inside the current folder.
[[nodiscard]] std::optional<std::vector<PackItem>> ParsePackItems(std::span<const std::string> lines,
                                                                  std::string *error = nullptr);

// The folder the items are read from: the current folder when open() is called, held open for the whole
// call so that a later change of the current folder changes nothing.
class PackSource {
 public:
  PackSource() = default;
  ~PackSource();
  PackSource(const PackSource &) = delete;
  PackSource &operator=(const PackSource &) = delete;

  // False (noted, kErrorArchive) when the current folder cannot be opened.
  [[nodiscard]] bool open(Outcome &outcome);
  // Opens base/relative (relative as in PackEntry::name) with flags | O_NOFOLLOW | O_CLOEXEC, refusing any
  // symbolic link on the way, the last component included (ELOOP). -1 with errno set on failure.
  [[nodiscard]] int openBeneath(const std::string &relative, int flags) const;
  [[nodiscard]] int fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

enum class PackKind { File, Folder, Symlink };

// One member of the archive to be, as the walk saw it on disk.
struct PackEntry {
  // The archive name: the item's path and the names below it, '/' separators, no trailing '/', the bytes
  // the file system gave (never transcoded): "pics", "pics/夏/a.jpg".
  std::string name;
  PackKind kind = PackKind::File;
  uint64_t size = 0;      // File: its size in bytes; otherwise 0
  uint32_t mode = 0644;   // the permission bits (07777) of st_mode
  timespec mtime{};       // modification time
  uint32_t uid = 0, gid = 0;
  std::string linkTarget;  // Symlink: the link's text, as stored on disk (never resolved)
};

struct PackWalkOptions {
  // False for formats without symbolic links: every link is then skipped with a warning.
  bool links = true;
};

// The folder nesting the walk follows; a deeper tree fails the call rather than exhaust descriptors.
inline constexpr int kMaxPackDepth = 400;

// Every member of the items, in a stable order: the items in the order given, each folder before what it
// holds, the names inside a folder sorted bytewise; every folder is an entry (empty ones too). A name met
// twice (an item listed twice, or inside an earlier folder item) is packed once, where it came first.
// Symbolic links are entries of their own and are never followed, whether dropped themselves or found
// below a folder. FIFOs, sockets and devices are skipped with a warning, without being opened.
// nullopt when the call must stop (noted): an item missing (kErrorArchive), a folder that cannot be read
// (kErrorArchive), a tree deeper than kMaxPackDepth (kErrorUnsupported).
[[nodiscard]] std::optional<std::vector<PackEntry>> WalkPackItems(const PackSource &source,
                                                                  std::span<const PackItem> items,
                                                                  const PackWalkOptions &options, Outcome &outcome);

// The sum of the sizes of the File entries: the "total" of the progress window.
[[nodiscard]] uint64_t TotalFileBytes(std::span<const PackEntry> entries);

// A File entry opened for reading. The file must still be a regular file of the size the walk saw, and
// must give exactly that many bytes: a file that changed meanwhile fails the call, as one that cannot be
// read does (noted, Status::Fatal, kErrorArchive, with the name and the reason).
class PackFile {
 public:
  PackFile() = default;
  ~PackFile();
  PackFile(const PackFile &) = delete;
  PackFile &operator=(const PackFile &) = delete;

  [[nodiscard]] bool open(const PackSource &source, const PackEntry &entry, Outcome &outcome);
  // Up to n bytes; 0 once all size() bytes are read; -1 (noted) on a read error or an early end.
  [[nodiscard]] long read(uint8_t *buffer, size_t n);
  // Reads exactly n bytes (n <= what is left); false (noted) otherwise.
  [[nodiscard]] bool readExactly(uint8_t *buffer, size_t n);
  [[nodiscard]] uint64_t size() const { return m_size; }
  [[nodiscard]] uint64_t left() const { return m_size - m_done; }
  void close();

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
  uint64_t m_done = 0;
  const std::string *m_name = nullptr;
  Outcome *m_outcome = nullptr;
};

}  // namespace zt::kit
