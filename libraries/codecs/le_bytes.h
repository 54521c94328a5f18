// Hand-written: little-endian fields appended to a record being built (ZIP and cabinet headers), and read from
// records the archives and streams hold.
#pragma once

#include <cstdint>
#include <vector>

namespace zt::codecs {

inline void PutLe16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(std::vector<uint8_t> &b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}
inline void PutLe64(std::vector<uint8_t> &b, uint64_t v) {
  PutLe32(b, static_cast<uint32_t>(v));
  PutLe32(b, static_cast<uint32_t>(v >> 32));
}

// The 16-, 24- and 32-bit little-endian fields at p.
inline uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le24(const uint8_t *p) { return Le16(p) | static_cast<uint32_t>(p[2]) << 16; }
inline uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace zt::codecs
