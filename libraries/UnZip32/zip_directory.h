// Hand-written: libarchive does not say where a member's data lies, how it is compressed nor what its CRC is,
// so the fields needed to decode members ourselves are read from the zip's central directory here.
#pragma once

#include <cstdint>
#include <map>

#include "libraries/codecs/byte_stream.h"

namespace zt::unzip {

struct ZipMember {
  uint16_t method = 0;
  uint16_t flags = 0;           // bit 0: encrypted
  uint64_t dataOffset = 0;      // first byte of the compressed data in the file
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
  [[nodiscard]] bool encrypted() const { return (flags & 1) != 0; }
};

// The members of a zip file keyed by where their data starts, from the central directory (zip64 sizes and
// offsets, a program or other bytes before the zip); empty when there is none or it cannot be read.
[[nodiscard]] std::map<uint64_t, ZipMember> ReadZipDirectory(codecs::RandomSource &file);

}  // namespace zt::unzip
