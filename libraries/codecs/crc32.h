// CRC-32 (the one of zip, ARJ and gzip) through libdeflate, whose folding code is several times faster
// than zlib's (zlib when libdeflate is not installed); zlib combines the CRCs of pieces.
#pragma once

#if ZT_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace zt::codecs {

// Crc32(0, data, n) is the CRC-32 of data; Crc32(Crc32(0, a, n), b, m) that of a followed by b.
[[nodiscard]] inline uint32_t Crc32(uint32_t crc, const void *data, size_t n) {
#if ZT_HAVE_LIBDEFLATE
  return libdeflate_crc32(crc, data, n);
#else
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef *>(data), n));
#endif
}

// The CRC-32 of a followed by b, from their CRCs and b's length.
[[nodiscard]] inline uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  return static_cast<uint32_t>(crc32_combine64(crcA, crcB, static_cast<z_off64_t>(lengthB)));
}

}  // namespace zt::codecs
