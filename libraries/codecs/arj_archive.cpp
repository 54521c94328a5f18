// Hand-written: no well-kept library reads ARJ archives (headers, volumes, self-extracting programs).
#include "libraries/codecs/arj_archive.h"

#include "libraries/codecs/crc32.h"
#include "libraries/codecs/le_bytes.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <vector>

namespace zt::codecs {

namespace {

constexpr uint8_t kId0 = 0x60, kId1 = 0xEA;
constexpr uint32_t kMaxBasicHeader = 2600;
constexpr uint32_t kMinFirstHeader = 30;


bool ReadExact(RandomSource &src, uint64_t offset, uint8_t *buf, size_t n) {
  return src.readAt(offset, buf, n) == static_cast<long>(n);
}

}  // namespace

// Header layout (little-endian): id 0x60 0xEA, basic header size (0 = end of archive), the basic header,
// its CRC-32, then extended headers (size, bytes, CRC-32) until a size of 0. The basic header starts with
// first_hdr_size and the fixed fields, then zero-terminated name and comment.
ArjStatus ArjArchive::readHeaderAt(uint64_t offset, ArjHeader &h, uint64_t &after) {
  uint8_t head[4];
  if (!ReadExact(m_src, offset, head, 4)) return ArjStatus::BadHeader;
  if (head[0] != kId0 || head[1] != kId1) return ArjStatus::BadHeader;
  uint32_t size = Le16(head + 2);
  if (size == 0) {
    after = offset + 4;
    return ArjStatus::End;
  }
  if (size > kMaxBasicHeader || size < kMinFirstHeader) return ArjStatus::BadHeader;
  uint8_t buf[kMaxBasicHeader + 4];
  if (!ReadExact(m_src, offset + 4, buf, size + 4)) return ArjStatus::BadHeader;
  if (Le32(buf + size) != Crc32(0, buf, size)) return ArjStatus::BadHeader;

  uint32_t first = buf[0];
  if (first < kMinFirstHeader || first > size) return ArjStatus::BadHeader;
  h = ArjHeader{};
  h.version = buf[1];
  h.minVersion = buf[2];
  h.hostOs = buf[3];
  h.flags = buf[4];
  h.method = buf[5];
  h.fileType = buf[6];
  h.dosTime = Le32(buf + 8);
  h.compressedSize = Le32(buf + 12);
  h.originalSize = Le32(buf + 16);
  h.crc = Le32(buf + 20);
  h.accessMode = Le16(buf + 26);
  if (first >= 34) h.extendedPosition = Le32(buf + 30);
  const uint8_t *end = buf + size;
  const uint8_t *p = buf + first;
  const uint8_t *nul = std::find(p, end, 0);
  if (nul == end) return ArjStatus::BadHeader;
  h.name.assign(reinterpret_cast<const char *>(p), static_cast<size_t>(nul - p));
  p = nul + 1;
  nul = std::find(p, end, 0);
  if (nul == end) return ArjStatus::BadHeader;
  h.comment.assign(reinterpret_cast<const char *>(p), static_cast<size_t>(nul - p));

  uint64_t pos = offset + 4 + size + 4;
  for (int guard = 0;; ++guard) {
    uint8_t ext[2];
    if (!ReadExact(m_src, pos, ext, 2)) return ArjStatus::BadHeader;
    uint32_t extSize = Le16(ext);
    pos += 2;
    if (extSize == 0) break;
    // Extended headers carry nothing we use; each must still be whole and pass its CRC-32.
    if (guard > 64) return ArjStatus::BadHeader;
    std::vector<uint8_t> body(extSize + 4);
    if (!ReadExact(m_src, pos, body.data(), body.size())) return ArjStatus::BadHeader;
    if (Le32(body.data() + extSize) != Crc32(0, body.data(), extSize))
      return ArjStatus::BadHeader;
    pos += extSize + 4;
  }
  h.headerOffset = offset;
  h.dataOffset = pos;
  after = pos;
  return ArjStatus::Ok;
}

ArjStatus ArjArchive::open() {
  m_open = false;
  uint64_t total = m_src.size();
  uint64_t limit = std::min(total, m_scanLimit);
  std::vector<uint8_t> chunk(65536 + 1);
  for (uint64_t base = 0; base < limit; base += 65536) {
    long got = m_src.readAt(base, chunk.data(), chunk.size());
    if (got < 0) return ArjStatus::ReadError;
    for (long i = 0; i + 1 < got && base + static_cast<uint64_t>(i) < limit; ++i) {
      if (chunk[static_cast<size_t>(i)] != kId0 || chunk[static_cast<size_t>(i) + 1] != kId1) continue;
      ArjHeader h;
      uint64_t after = 0;
      if (readHeaderAt(base + static_cast<uint64_t>(i), h, after) != ArjStatus::Ok) continue;
      if (h.fileType != kArjCommentHeader) continue;
      m_main = h;
      m_next = after;
      m_open = true;
      return ArjStatus::Ok;
    }
  }
  return ArjStatus::NotArj;
}

ArjStatus ArjArchive::next(ArjHeader &entry) {
  if (!m_open) return ArjStatus::BadHeader;
  uint64_t after = 0;
  ArjStatus st = readHeaderAt(m_next, entry, after);
  if (st == ArjStatus::End) {
    m_open = false;
    return st;
  }
  if (st != ArjStatus::Ok) {
    m_open = false;
    return st;
  }
  if (entry.dataOffset + entry.compressedSize > m_src.size()) {
    m_open = false;
    return ArjStatus::BadHeader;
  }
  m_next = entry.dataOffset + entry.compressedSize;
  return ArjStatus::Ok;
}

ArjStatus ArjArchive::ArjExtract(RandomSource &src, const ArjHeader &entry, ByteSink &out) {
  if (entry.garbled()) return ArjStatus::Unsupported;
  if (entry.method > 4) return ArjStatus::Unsupported;
  RangeSource data(src, entry.dataOffset, entry.compressedSize);
  uint32_t crc = 0;
  ArjStatus st = ArjDecode(entry.method, data, entry.compressedSize, entry.originalSize, out, &crc);
  if (st != ArjStatus::Ok) return st;
  return crc == entry.crc ? ArjStatus::Ok : ArjStatus::CrcMismatch;
}

std::string ArjVolumeName(const std::string &firstVolumePath, int number) {
  size_t slash = firstVolumePath.find_last_of('/');
  size_t dot = firstVolumePath.find_last_of('.');
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                dot + 1 < firstVolumePath.size();
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(0, "0");
  if (!hasExt) return firstVolumePath + ".a" + digits;
  return firstVolumePath.substr(0, dot + 2) + digits;
}

int64_t ArjDosTimeToUnix(uint32_t dosTime) {
  struct tm t {};
  t.tm_sec = static_cast<int>((dosTime & 0x1F) * 2);
  t.tm_min = static_cast<int>((dosTime >> 5) & 0x3F);
  t.tm_hour = static_cast<int>((dosTime >> 11) & 0x1F);
  t.tm_mday = static_cast<int>((dosTime >> 16) & 0x1F);
  t.tm_mon = static_cast<int>(((dosTime >> 21) & 0x0F)) - 1;
  t.tm_year = static_cast<int>(((dosTime >> 25) & 0x7F)) + 80;
  if (t.tm_sec > 59 || t.tm_min > 59 || t.tm_hour > 23 || t.tm_mday < 1 || t.tm_mon < 0 || t.tm_mon > 11)
    return -1;
  t.tm_isdst = -1;
  time_t v = mktime(&t);
  return v == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(v);
}

int64_t ArjTimeToUnix(uint8_t hostOs, uint32_t stamp) {
  if (hostOs == kArjHostUnix || hostOs == kArjHostNext) return static_cast<int64_t>(stamp);
  return ArjDosTimeToUnix(stamp);
}

}  // namespace zt::codecs
