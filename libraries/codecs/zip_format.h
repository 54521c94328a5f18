// Hand-written: the ZIP records a new archive needs. libarchive's ZIP writer cannot give a name in code
// page 932 and its UTF-8 form (the Unicode Path extra field) at once, nor deflate on several processors.
//
// Names, so that Japanese Windows and every Unicode-aware tool read them right (ZipNameFor):
//   ASCII                      as it is
//   every character in CP932   CP932 bytes without the UTF-8 flag (what Japanese Windows writes and reads),
//                              plus the Unicode Path extra field (0x7075) with the UTF-8 name
//   any other UTF-8            UTF-8 with the UTF-8 flag (bit 11)
//   not UTF-8 at all           the bytes as they are, no flag
// Times: the DOS date and time (local, even seconds) and the extended timestamp (0x5455, UTC seconds).
// Unix permissions and link types in the external attributes ("made by" Unix). zip64 records where a size,
// an offset or the count needs them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace zt::codecs::zip {

struct ZipName {
  std::string bytes;        // what goes into the header's name field
  bool utf8Flag = false;    // general purpose bit 11
  std::string unicodePath;  // non-empty: the 0x7075 field's UTF-8 name
};

// name: the member's name as on disk (UTF-8 on every current system), folders with their trailing '/'.
// ZipNameFor("a/b.txt") -> {"a/b.txt"}; ZipNameFor("写真/夏.jpg") -> {CP932 bytes, no flag, "写真/夏.jpg"};
// ZipNameFor("😀.txt") -> {"😀.txt", utf8Flag}; ZipNameFor("\xff.txt") -> {"\xff.txt"}.
[[nodiscard]] ZipName ZipNameFor(std::string_view name);

// DOS date (high 16 bits) and time (low 16 bits) in local time; odd seconds round up to the next even
// one as Info-ZIP does; before 1980 gives 1980-01-01 00:00:00, after 2107 the last DOS time.
[[nodiscard]] uint32_t DosDateTime(time_t t);

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

struct Member {
  ZipName name;
  uint16_t method = kStored;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  time_t mtime = 0;
  uint32_t externalAttributes = 0;  // st_mode << 16 | DOS attributes
  uint64_t localOffset = 0;
  // The local header has zip64 sizes (decided before the data: a member that may reach 4 GiB).
  bool zip64Local = false;
};

// External attributes: (type | permissions) << 16, and the DOS folder (0x10) and read-only (0x01) bits.
[[nodiscard]] uint32_t ExternalAttributes(uint32_t stMode);

// Whether a member of this uncompressed size gets zip64 sizes in its local header: deflate can make
// incompressible data a little larger, so well before 4 GiB.
[[nodiscard]] bool NeedsZip64Local(uint64_t size);

// The local header. Its CRC and compressed size may be rewritten once known: see LocalSizesPatch.
[[nodiscard]] std::vector<uint8_t> LocalHeader(const Member &m);

// The bytes to write at (localOffset + offset) to set a written local header's CRC and sizes.
struct Patch {
  uint64_t offset;
  std::vector<uint8_t> bytes;
};
[[nodiscard]] std::vector<Patch> LocalSizesPatch(const Member &m);

// Appends the member's central directory header.
void AppendCentralHeader(std::vector<uint8_t> &directory, const Member &m);

// The end records after the central directory: zip64 end record and locator when needed, then the end of
// central directory record.
[[nodiscard]] std::vector<uint8_t> EndRecords(uint64_t count, uint64_t directoryOffset, uint64_t directorySize);

}  // namespace zt::codecs::zip
