// Hand-written: no well-kept library writes LZH headers.
//
// A level-2 member header, all numbers little-endian:
//    0  2  the header's size H, extended headers included
//    2  5  the method: "-lh0-" stored, "-lh5-".."-lh7-", "-lhd-" a folder (or, with a link mode, a link)
//    7  4  the compressed size          11  4  the original size
//   15  4  modification time, seconds since 1970 (UTC)
//   19  1  0x20                         20  1  the level, 2
//   21  2  CRC-16 of the original data  23  1  the writing system: 'w', Windows
//   24  2  the size of the first extended header, then each extended header as
//          type (1), data, the size of the next one (2; 0 ends the list); a size counts its own two bytes,
//          the type and the data
// followed by one zero byte when H would end in a zero byte (a leading zero byte marks the archive's end).
// Extended headers written, in this order (readers take a later name over an earlier one):
//   0x00 the header's CRC-16 (computed with this field 0)     0x01 the file name (empty for a folder)
//   0x02 the folder part, each component followed by 0xFF     0x44 / 0x45 the same two in UTF-16LE, 0xFFFF
//   0x40 MS-DOS attributes        0x41 Windows times           after each folder component (when given)
//   0x42 64-bit sizes (4 GiB and more)                          0x50 the Unix mode (when given)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt::codecs {

inline constexpr uint8_t kLzhDosReadOnly = 0x01;
inline constexpr uint8_t kLzhDosFolder = 0x10;
inline constexpr uint8_t kLzhDosArchive = 0x20;

struct LzhHeader {
  std::string method = "-lh0-";
  uint64_t compressedSize = 0;
  uint64_t originalSize = 0;
  uint32_t unixTime = 0;
  uint16_t dataCrc = 0;
  // Name bytes as written (CP932, UTF-8...): the folder part ends with 0xFF after each component.
  std::string folder;
  std::string file;
  // UTF-16LE forms (0xFFFF after each folder component); empty: not written.
  std::string folderUtf16;
  std::string fileUtf16;
  uint16_t dosAttributes = kLzhDosArchive;
  // Creation, modification and access time as Windows FILETIMEs (100 ns since 1601); not written when the
  // modification time is 0.
  uint64_t windowsTimes[3] = {0, 0, 0};
  std::optional<uint16_t> unixMode;
};

// The header's bytes; nullopt when a name is too long for its 16-bit sizes.
[[nodiscard]] std::optional<std::vector<uint8_t>> LzhEncodeHeader(const LzhHeader &header);

// Seconds and nanoseconds since 1970 as a FILETIME; 0 before 1601.
[[nodiscard]] uint64_t LzhWindowsTime(int64_t seconds, long nanoseconds);
// Seconds since 1970 for the level-2 time field, held to its 32 bits.
[[nodiscard]] uint32_t LzhUnixTime(int64_t seconds);

// The end of an archive: one zero byte.
inline constexpr uint8_t kLzhArchiveEnd = 0;

}  // namespace zt::codecs
