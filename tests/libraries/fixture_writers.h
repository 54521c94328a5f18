// Archives no installed tool writes, made byte by byte for the library tests: ZIP, LZH and RAR 4/5 members
// with Unix types (links, devices, FIFOs), names as raw bytes (code page 932, UTF-8), and RAR checksums
// chosen by the test. Every member is stored (no compression), so the bytes of its data can be found and
// changed in the archive. Formats as their public descriptions give them (PKWARE's APPNOTE, the LHA header
// levels, RARLAB's technical notes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt::test {

struct FixtureMember {
  std::string name;  // the raw bytes stored; '/' separates folders (RAR 4 and LZH store them as the format does)
  enum Type { File, Folder, Symlink, CharDevice, Fifo } type = File;
  std::string data;  // a file's content, or a link's target
  uint32_t mode = 0644;
};

// A pax tar through libarchive's writer (gzip-compressed when gzip is true).
[[nodiscard]] std::string MakeTar(const std::vector<FixtureMember> &members, bool gzip = false);
// Stored members with Unix attributes ("version made by" Unix); utf8Flag sets the UTF-8 name flag.
[[nodiscard]] std::string MakeZip(const std::vector<FixtureMember> &members, bool utf8Flag = false);
// Header level 2, OS 'U' with the Unix mode of every member; -lh0- files, -lhd- folders and links.
[[nodiscard]] std::string MakeLzh(const std::vector<FixtureMember> &members);

// RAR 4: hostOs 3 (Unix) keeps the modes, 2 (Windows) stores DOS attributes and '\' separators.
[[nodiscard]] std::string MakeRar4(const std::vector<FixtureMember> &members, uint8_t hostOs = 3);
// RAR 5 with the checksums chosen for every file: a CRC-32, a BLAKE2sp hash, or both.
enum class Rar5Sums { Crc, Blake2, Both };
[[nodiscard]] std::string MakeRar5(const std::vector<FixtureMember> &members, Rar5Sums sums = Rar5Sums::Crc);

}  // namespace zt::test
