// Hand-written: see lzh_crc16.h.
#include "libraries/codecs/lzh_crc16.h"

#include <array>
#include <bit>
#include <cstring>

namespace zt::codecs {

namespace {

constexpr uint16_t kPoly = 0xA001;

// Eight tables, so that eight bytes are folded per step ("slicing by eight").
struct Tables {
  std::array<std::array<uint16_t, 256>, 8> t{};
  constexpr Tables() {
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t r = static_cast<uint16_t>(i);
      for (int k = 0; k < 8; ++k) r = static_cast<uint16_t>((r & 1) ? (r >> 1) ^ kPoly : r >> 1);
      t[0][i] = r;
    }
    for (unsigned i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = static_cast<uint16_t>((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
  }
};
constexpr Tables kTables;

// Products modulo the polynomial, in the reflected bit order of the CRC (bit 15 is x^0).
uint16_t MultiplyModP(uint16_t a, uint16_t b) {
  uint16_t product = 0;
  for (uint16_t m = 0x8000; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = static_cast<uint16_t>((b & 1) ? (b >> 1) ^ kPoly : b >> 1);
  }
  return product;
}

// x^(2^k) modulo the polynomial for k = 0..66 (lengths up to 2^64 bytes are 2^67 bits).
struct PowerTable {
  std::array<uint16_t, 67> p{};
  PowerTable() {
    p[0] = 0x4000;  // x^1
    for (size_t k = 1; k < p.size(); ++k) p[k] = MultiplyModP(p[k - 1], p[k - 1]);
  }
};

}  // namespace

uint16_t LzhCrc16(uint16_t crc, const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  const auto &t = kTables.t;
  while (size >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native != std::endian::little) w = __builtin_bswap64(w);
    w ^= crc;
    crc = static_cast<uint16_t>(t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^ t[5][(w >> 16) & 0xFF] ^
                                t[4][(w >> 24) & 0xFF] ^ t[3][(w >> 32) & 0xFF] ^ t[2][(w >> 40) & 0xFF] ^
                                t[1][(w >> 48) & 0xFF] ^ t[0][w >> 56]);
    p += 8;
    size -= 8;
  }
  while (size--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
  return crc;
}

uint16_t LzhCrc16Combine(uint16_t crcA, uint16_t crcB, uint64_t lengthB) {
  static const PowerTable powers;
  // crcA shifted over lengthB bytes is crcA * x^(8 * lengthB); 8 * lengthB = 2^3 * lengthB.
  uint16_t shift = 0x8000;  // x^0
  for (size_t k = 3; lengthB != 0; lengthB >>= 1, ++k)
    if (lengthB & 1) shift = MultiplyModP(powers.p[k], shift);
  return static_cast<uint16_t>(MultiplyModP(shift, crcA) ^ crcB);
}

}  // namespace zt::codecs
