// Hand-written: the splitter's piece format is our own, so no library knows it.
#include "libraries/codecs/jack_piece.h"

#include "libraries/codecs/crc32.h"
#include "libraries/codecs/le_bytes.h"

#include <array>
#include <cstring>

namespace zt::codecs {

namespace {

void Put16(std::vector<uint8_t> &v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}
void Put64(std::vector<uint8_t> &v, size_t at, uint64_t x) {
  for (int i = 0; i < 8; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}
uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint64_t Get64(const uint8_t *p) {
  uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  return x;
}

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      uint8_t d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool JackIsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kJackMaxName) return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return ValidUtf8(name);
}

std::vector<uint8_t> JackEncodeHeader(const JackPieceHeader &h) {
  std::vector<uint8_t> v(h.headerSize());
  std::memcpy(v.data(), kJackMagic.data(), kJackMagic.size());
  v[17] = kJackVersion;
  Put32(v, 18, static_cast<uint32_t>(v.size()));
  Put32(v, 22, h.number);
  Put32(v, 26, h.count);
  Put64(v, 30, h.originalSize);
  Put32(v, 38, h.originalCrc);
  Put64(v, 42, h.payloadOffset);
  Put64(v, 50, h.payloadSize);
  Put32(v, 58, h.payloadCrc);
  Put16(v, 62, static_cast<uint16_t>(h.name.size()));
  std::memcpy(v.data() + kJackFixedHeader, h.name.data(), h.name.size());
  size_t crcAt = kJackFixedHeader + h.name.size();
  Put32(v, crcAt, Crc32(0, v.data(), crcAt));
  return v;
}

JackStatus JackReadHeader(RandomSource &src, JackPieceHeader &h) {
  uint8_t fixed[kJackFixedHeader];
  long got = src.readAt(0, fixed, sizeof fixed);
  if (got < 0) return JackStatus::ReadError;
  if (static_cast<size_t>(got) < kJackMagic.size() || std::memcmp(fixed, kJackMagic.data(), kJackMagic.size()) != 0)
    return JackStatus::NotJack;
  if (static_cast<size_t>(got) < sizeof fixed || fixed[17] != kJackVersion) return JackStatus::BadHeader;
  size_t nameLen = Get16(fixed + 62);
  size_t headerSize = Le32(fixed + 18);
  size_t minimal = kJackFixedHeader + nameLen + 4;
  if (nameLen == 0 || nameLen > kJackMaxName || headerSize < minimal || headerSize > kJackMaxHeader)
    return JackStatus::BadHeader;
  std::vector<uint8_t> all(headerSize);
  got = src.readAt(0, all.data(), all.size());
  if (got < 0) return JackStatus::ReadError;
  if (static_cast<size_t>(got) != headerSize) return JackStatus::BadHeader;
  size_t crcAt = minimal - 4;
  if (Le32(all.data() + crcAt) != Crc32(0, all.data(), crcAt)) return JackStatus::BadHeader;
  for (size_t i = minimal; i < headerSize; ++i)
    if (all[i] != 0) return JackStatus::BadHeader;

  JackPieceHeader r;
  r.number = Le32(fixed + 22);
  r.count = Le32(fixed + 26);
  r.originalSize = Get64(fixed + 30);
  r.originalCrc = Le32(fixed + 38);
  r.payloadOffset = Get64(fixed + 42);
  r.payloadSize = Get64(fixed + 50);
  r.payloadCrc = Le32(fixed + 58);
  r.name.assign(reinterpret_cast<const char *>(all.data() + kJackFixedHeader), nameLen);
  r.paddedSize = headerSize > minimal ? headerSize : 0;
  if (r.count == 0 || r.number == 0 || r.number > r.count) return JackStatus::BadHeader;
  if (r.payloadOffset > r.originalSize || r.payloadSize > r.originalSize - r.payloadOffset) return JackStatus::BadHeader;
  if (!JackIsPlainName(r.name)) return JackStatus::BadHeader;
  if (src.size() != headerSize + r.payloadSize) return JackStatus::BadHeader;
  h = std::move(r);
  return JackStatus::Ok;
}

std::optional<JackPlan> JackMakePlan(uint64_t size, size_t nameBytes, uint64_t pieceBytes) {
  uint64_t header = kJackFixedHeader + nameBytes + 4;
  if (nameBytes == 0 || nameBytes > kJackMaxName || pieceBytes <= header) return std::nullopt;
  // The larger the piece, the larger the boundary its payload starts on (the kernel copies whole pages,
  // and large runs of them, fastest); never more than 1/64 of the piece.
  uint64_t align = pieceBytes >= (128u << 20) ? (2u << 20) : pieceBytes >= (4u << 20) ? (64u << 10)
                   : pieceBytes >= (256u << 10) ? 4096 : 1;
  header = (header + align - 1) / align * align;
  JackPlan plan;
  plan.headerSize = static_cast<size_t>(header);
  plan.payloadPerPiece = pieceBytes - header;
  uint64_t count = size == 0 ? 1 : (size - 1) / plan.payloadPerPiece + 1;
  if (count > 0xFFFFFFFFull) return std::nullopt;
  plan.count = static_cast<uint32_t>(count);
  return plan;
}

int JackNumberWidth(uint32_t count) {
  int digits = static_cast<int>(std::to_string(count).size());
  return digits < 3 ? 3 : digits;
}

std::string JackPieceName(std::string_view base, uint32_t number, int width) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  std::string r(base);
  r += '.';
  r += digits;
  return r;
}

std::optional<JackNameParts> JackSplitPieceName(std::string_view fileName) {
  size_t dot = fileName.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view digits = fileName.substr(dot + 1);
  if (digits.size() < 3 || digits.size() > 10) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return JackNameParts{std::string(fileName.substr(0, dot)), static_cast<int>(digits.size())};
}

namespace {
// Slicing by eight: table[k][b] is the CRC of byte b followed by k zero bytes, so eight bytes go through
// eight lookups at once.
using CksumTables = std::array<std::array<uint32_t, 256>, 8>;
const CksumTables &Tables() {
  static const CksumTables tables = [] {
    CksumTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
  }();
  return tables;
}
uint32_t CksumByte(uint32_t crc, uint8_t b) { return (crc << 8) ^ Tables()[0][((crc >> 24) ^ b) & 0xFF]; }
}  // namespace

void PosixCksum::update(const uint8_t *data, size_t n) {
  const CksumTables &t = Tables();
  uint32_t crc = m_crc;
  m_length += n;
  while (n >= 8) {
    uint32_t hi = crc ^ ((static_cast<uint32_t>(data[0]) << 24) | (static_cast<uint32_t>(data[1]) << 16) |
                         (static_cast<uint32_t>(data[2]) << 8) | data[3]);
    crc = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xFF] ^ t[5][(hi >> 8) & 0xFF] ^ t[4][hi & 0xFF] ^ t[3][data[4]] ^
          t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    data += 8;
    n -= 8;
  }
  while (n-- > 0) crc = CksumByte(crc, *data++);
  m_crc = crc;
}

uint32_t PosixCksum::value() const {
  uint32_t crc = m_crc;
  for (uint64_t len = m_length; len != 0; len >>= 8) crc = CksumByte(crc, static_cast<uint8_t>(len & 0xFF));
  return ~crc;
}

}  // namespace zt::codecs
