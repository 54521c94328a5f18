// Hand-written: the CRC-16 of LZH archives (the "ARC" CRC: reflected polynomial 0xA001, start 0, no final
// xor) is in no well-kept library with a way to join the CRCs of pieces, which the parallel packer needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt::codecs {

// LzhCrc16(0, "123456789", 9) == 0xBB3D; LzhCrc16(LzhCrc16(0, a, n), b, m) is the CRC of a followed by b.
[[nodiscard]] uint16_t LzhCrc16(uint16_t crc, const void *data, size_t size);

// The CRC of a followed by b, from the CRCs of a and b and b's length (any length, also 0).
[[nodiscard]] uint16_t LzhCrc16Combine(uint16_t crcA, uint16_t crcB, uint64_t lengthB);

}  // namespace zt::codecs
