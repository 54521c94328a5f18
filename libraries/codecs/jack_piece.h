// Hand-written: the splitter's piece format is our own, so no library knows it.
//
// A piece is a header followed by its payload, a slice of the original file. All numbers little-endian:
//   0  17  "This_Is_Jack_File"
//  17   1  format version (1)
//  18   4  header size H >= 68 + L (the payload starts at H)
//  22   4  this piece's number, 1-based
//  26   4  the count of pieces
//  30   8  the original file's size
//  38   4  the original file's CRC-32
//  42   8  where this payload starts in the original file
//  50   8  this payload's size
//  58   4  this payload's CRC-32
//  62   2  L, the length of the original file's name
//  64   L  the name, UTF-8, no folder
//  64+L 4  CRC-32 of the header bytes before it
//  68+L    zero bytes up to H: pieces of 256 KiB and more pad their header to 4 KiB, of 4 MiB and more to
//          64 KiB, of 128 MiB and more to 2 MiB, so that payloads start where the kernel copies fastest
// Pieces are named after the original file: "name.ext.001", "name.ext.002", ... (at least three digits,
// more when the count needs them, the same width for the whole set).
#pragma once

#include "libraries/codecs/byte_stream.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt::codecs {

inline constexpr std::string_view kJackMagic = "This_Is_Jack_File";
inline constexpr uint8_t kJackVersion = 1;
inline constexpr size_t kJackFixedHeader = 64;
inline constexpr size_t kJackMaxName = 1024;
inline constexpr size_t kJackMaxHeader = 2u << 20;  // the largest padding used

struct JackPieceHeader {
  uint32_t number = 0;
  uint32_t count = 0;
  uint64_t originalSize = 0;
  uint32_t originalCrc = 0;
  uint64_t payloadOffset = 0;
  uint64_t payloadSize = 0;
  uint32_t payloadCrc = 0;
  std::string name;
  size_t paddedSize = 0;  // the header's size when padded; 0 or anything smaller: not padded

  [[nodiscard]] size_t minimalHeaderSize() const { return kJackFixedHeader + name.size() + 4; }
  [[nodiscard]] size_t headerSize() const { return std::max(minimalHeaderSize(), paddedSize); }
};

enum class JackStatus { Ok, NotJack, BadHeader, ReadError };

[[nodiscard]] std::vector<uint8_t> JackEncodeHeader(const JackPieceHeader &h);

// Reads and checks the header at the start of src: the magic, the version, the header CRC, zero padding, the name (a
// plain file name: valid UTF-8, not empty, not "." or "..", no '/', '\\' or NUL), the numbers (1 <= number
// <= count, the payload inside the original file) and the piece's length (exactly header + payload).
[[nodiscard]] JackStatus JackReadHeader(RandomSource &src, JackPieceHeader &h);

// A valid UTF-8 text that can name a file in a folder by itself.
[[nodiscard]] bool JackIsPlainName(std::string_view name);

// How a file of `size` bytes is cut into pieces of at most pieceBytes bytes each, header included.
struct JackPlan {
  uint64_t payloadPerPiece = 0;
  uint32_t count = 0;
  size_t headerSize = 0;  // for JackPieceHeader::paddedSize
};
// Empty when pieceBytes cannot hold the header and at least one payload byte, or when the count would
// not fit the format. A 0-byte file gives one piece with an empty payload; an exact multiple gives no
// empty last piece.
[[nodiscard]] std::optional<JackPlan> JackMakePlan(uint64_t size, size_t nameBytes, uint64_t pieceBytes);

// The digits of a set's piece names: at least 3, more when count needs them.
[[nodiscard]] int JackNumberWidth(uint32_t count);
// JackPieceName("a.lzh", 2, 3) == "a.lzh.002"; JackPieceName("a.lzh", 12, 4) == "a.lzh.0012"
[[nodiscard]] std::string JackPieceName(std::string_view base, uint32_t number, int width);
// Splits a piece's file name into its base and number width: "a.lzh.002" -> {"a.lzh", 3}; a name that
// does not end with '.' and at least three digits -> nullopt.
struct JackNameParts {
  std::string base;
  int width = 0;
};
[[nodiscard]] std::optional<JackNameParts> JackSplitPieceName(std::string_view fileName);

// The CRC of POSIX cksum (polynomial 0x04C11DB7 over the data and then its length), which lets a joiner
// script check the pieces with nothing but the standard `cksum` tool.
class PosixCksum {
 public:
  void update(const uint8_t *data, size_t n);
  [[nodiscard]] uint32_t value() const;
  [[nodiscard]] uint64_t length() const { return m_length; }

 private:
  uint32_t m_crc = 0;
  uint64_t m_length = 0;
};

}  // namespace zt::codecs
