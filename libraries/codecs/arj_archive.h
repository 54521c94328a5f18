// Hand-written: no well-kept library reads ARJ archives (headers, volumes, self-extracting programs).
#pragma once

#include "libraries/codecs/arj_decode.h"
#include "libraries/codecs/byte_stream.h"

#include <cstdint>
#include <string>

namespace zt::codecs {

// Host systems, flags and file types as ARJ writes them.
enum : uint8_t { kArjHostDos = 0, kArjHostUnix = 2, kArjHostNext = 8, kArjHostWin95 = 10, kArjHostWin32 = 11 };
enum : uint8_t {
  kArjFlagGarbled = 0x01,
  kArjFlagVolume = 0x04,   // main header: more volumes follow; member: continues in the next volume
  kArjFlagExtFile = 0x08,  // member: continues a member of the previous volume
  kArjFlagPathSym = 0x10,
};
enum : uint8_t {
  kArjBinary = 0,
  kArjText = 1,
  kArjCommentHeader = 2,
  kArjDirectory = 3,
  kArjVolumeLabel = 4,
  kArjChapterLabel = 5,
};

// Fields common to the main header and the member headers; the meaning of some depends on which.
struct ArjHeader {
  uint8_t version = 0;
  uint8_t minVersion = 0;
  uint8_t hostOs = 0;
  uint8_t flags = 0;
  uint8_t method = 0;    // main header: security version
  uint8_t fileType = 0;  // main header: kArjCommentHeader
  uint32_t dosTime = 0;  // see ArjTimeToUnix: Unix time from Unix makers, else DOS date and time
  uint32_t compressedSize = 0;
  uint32_t originalSize = 0;
  uint32_t crc = 0;
  uint16_t accessMode = 0;  // Unix mode when hostOs is Unix, DOS attributes otherwise
  uint32_t extendedPosition = 0;  // with kArjFlagExtFile: where this part starts in the whole file
  std::string name;     // raw bytes as stored: '/' separated (some writers use '\')
  std::string comment;  // raw bytes
  uint64_t headerOffset = 0;
  uint64_t dataOffset = 0;  // where the compressed data starts (after the extended headers)

  [[nodiscard]] bool garbled() const { return (flags & kArjFlagGarbled) != 0; }
  [[nodiscard]] bool continuesInNext() const { return (flags & kArjFlagVolume) != 0; }
  [[nodiscard]] bool continuesPrevious() const { return (flags & kArjFlagExtFile) != 0; }
};

// One archive file (one volume of a set). Reads headers front to back; extract() decodes a member.
class ArjArchive {
 public:
  // How far into a file to look for the main header of a self-extracting program.
  static constexpr uint64_t kDefaultScanLimit = 2 * 1024 * 1024;

  explicit ArjArchive(RandomSource &src, uint64_t scanLimit = kDefaultScanLimit) : m_src(src), m_scanLimit(scanLimit) {}

  // Finds the main header: at offset 0, or after an executable stub, where the first 0x60 0xEA whose
  // header has a good CRC-32 and is a main header starts the archive. NotArj when there is none.
  [[nodiscard]] ArjStatus open();
  [[nodiscard]] const ArjHeader &mainHeader() const { return m_main; }

  // The next member header; End at the end marker. After an error the archive cannot be read further.
  [[nodiscard]] ArjStatus next(ArjHeader &entry);

  // Decodes the member's data into out and checks its CRC-32. Garbled members and unknown methods are
  // Unsupported (never decoded into garbage).
  [[nodiscard]] ArjStatus extract(const ArjHeader &entry, ByteSink &out) { return ArjExtract(m_src, entry, out); }

  // The same from any reader of the archive file: members are independent of each other, so workers may
  // decode them side by side once the headers were read (src must read by position only, as FileSource does).
  [[nodiscard]] static ArjStatus ArjExtract(RandomSource &src, const ArjHeader &entry, ByteSink &out);

 private:
  ArjStatus readHeaderAt(uint64_t offset, ArjHeader &h, uint64_t &after);

  RandomSource &m_src;
  uint64_t m_scanLimit;
  ArjHeader m_main;
  uint64_t m_next = 0;
  bool m_open = false;
};

// The name of volume `number` (1 = ".a01") beside the first volume: the extension's first letter is kept
// and the number takes the rest ("x.arj" -> "x.a01", "X.ARJ" -> "X.A01", "x.exe" -> "x.e01", "x" -> "x.a01",
// number 100 -> "x.a100").
[[nodiscard]] std::string ArjVolumeName(const std::string &firstVolumePath, int number);

// DOS date and time (local) -> seconds since the epoch; -1 when the fields are out of range.
[[nodiscard]] int64_t ArjDosTimeToUnix(uint32_t dosTime);
// A header's time stamp in seconds since the epoch: archives made on Unix (and NeXT) keep the Unix time
// itself, the others DOS date and time. -1 when it is not a valid time.
[[nodiscard]] int64_t ArjTimeToUnix(uint8_t hostOs, uint32_t stamp);

}  // namespace zt::codecs
