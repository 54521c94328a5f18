// Hand-written: libarchive does not say where a member's data lies, how it is compressed nor what its CRC is,
// so the fields needed to decode members ourselves are read from the zip's central directory here.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "libraries/codecs/byte_stream.h"
#include "libraries/kit/safe_output.h"

struct archive;
struct archive_entry;

namespace zt::unzip {

struct ZipMember {
  uint16_t method = 0;
  uint16_t flags = 0;           // bit 0: encrypted
  uint64_t dataOffset = 0;      // first byte of the compressed data in the file
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
  uint32_t unixType = 0;        // S_IFMT bits of a member made on Unix, else 0
  [[nodiscard]] bool encrypted() const { return (flags & 1) != 0; }
  // A FIFO, device or socket made on Unix (libarchive hands a FIFO out as a regular file).
  [[nodiscard]] bool special() const;
};

// The members of a zip file keyed by where their data starts, from the central directory (zip64 sizes and
// offsets, a program or other bytes before the zip); empty when there is none or it cannot be read.
[[nodiscard]] std::map<uint64_t, ZipMember> ReadZipDirectory(codecs::RandomSource &file);

// A sound zip without members: its end record says so (what zip makes of an empty folder, 22 bytes).
// libarchive refuses it as no zip at all.
[[nodiscard]] bool HoldsNoMember(codecs::RandomSource &file);

// The driver's refine hook: a special member is not a regular file, whatever libarchive made of it. The
// central directory is read on the first call.
class ZipSpecialFiles {
 public:
  explicit ZipSpecialFiles(std::string archive) : m_archive(std::move(archive)) {}
  void operator()(struct archive *a, struct archive_entry *entry, kit::MemberInfo &info);

 private:
  std::string m_archive;
  bool m_loaded = false;
  std::map<uint64_t, ZipMember> m_special;
};

}  // namespace zt::unzip
