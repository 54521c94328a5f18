#include "libraries/UnZip32/zip_directory.h"

#include <archive.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "libraries/codecs/file_stream.h"
#include "libraries/codecs/le_bytes.h"

namespace zt::unzip {
namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kZip64EndRecord = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint8_t kMadeOnUnix = 3;  // the high byte of "version made by"

using codecs::Le16;
using codecs::Le32;
uint64_t Le64(const uint8_t *p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

bool ReadExact(codecs::RandomSource &file, uint64_t offset, uint8_t *buf, size_t n) {
  return file.readAt(offset, buf, n) == static_cast<long>(n);
}

struct Directory {
  uint64_t offset = 0;  // as recorded (relative to the zip's own start)
  uint64_t size = 0;
  uint64_t entries = 0;
  uint64_t correction = 0;  // bytes before the zip (a self-extracting program)
};

// The end of central directory record (zip64's where present), searched for in the last 64 KiB + 22
// bytes, the longest comment the record can be followed by.
bool FindDirectory(codecs::RandomSource &file, Directory &dir) {
  const uint64_t size = file.size();
  if (size < 22) return false;
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, 65535 + 22));
  std::vector<uint8_t> buf(tail);
  if (!ReadExact(file, size - tail, buf.data(), tail)) return false;
  size_t at = tail - 22 + 1;
  do {
    --at;
  } while (at > 0 && Le32(&buf[at]) != kEndRecord);
  if (Le32(&buf[at]) != kEndRecord) return false;
  const uint64_t endPos = size - tail + at;
  const uint8_t *e = &buf[at];
  uint64_t recordPos = endPos;
  dir.size = Le32(e + 12);
  dir.offset = Le32(e + 16);
  dir.entries = Le16(e + 10);
  // zip64: the locator sits just before the record and points at the zip64 record.
  uint8_t loc[20];
  if (endPos >= 20 && ReadExact(file, endPos - 20, loc, sizeof loc) && Le32(loc) == kZip64Locator) {
    uint8_t rec[56];
    uint64_t stated = Le64(loc + 8);
    uint64_t pos = stated;
    if (!ReadExact(file, pos, rec, sizeof rec) || Le32(rec) != kZip64EndRecord) {
      // Bytes before the zip move it; the record without extensible data ends at the locator.
      if (endPos < 20 + 56) return false;
      pos = endPos - 20 - 56;
      if (!ReadExact(file, pos, rec, sizeof rec) || Le32(rec) != kZip64EndRecord) return false;
    }
    recordPos = pos;
    dir.entries = Le64(rec + 32);
    dir.size = Le64(rec + 40);
    dir.offset = Le64(rec + 48);
  }
  if (dir.offset > recordPos || dir.size > recordPos - dir.offset) return false;
  dir.correction = recordPos - dir.offset - dir.size;
  return true;
}

// Sizes and offset recorded as 0xFFFFFFFF are in the zip64 extra field, in this order.
void ApplyZip64(const uint8_t *extra, size_t n, uint64_t &size, uint64_t &compressed, uint64_t &local) {
  size_t i = 0;
  while (i + 4 <= n) {
    const uint16_t id = Le16(extra + i);
    const uint16_t len = Le16(extra + i + 2);
    if (i + 4 + len > n) return;
    if (id == 0x0001) {
      const uint8_t *p = extra + i + 4;
      size_t left = len;
      for (uint64_t *field : {&size, &compressed, &local}) {
        if (*field != 0xffffffffu) continue;
        if (left < 8) return;
        *field = Le64(p);
        p += 8;
        left -= 8;
      }
      return;
    }
    i += 4 + len;
  }
}

}  // namespace

std::map<uint64_t, ZipMember> ReadZipDirectory(codecs::RandomSource &file) {
  std::map<uint64_t, ZipMember> members;
  Directory dir;
  if (!FindDirectory(file, dir)) return members;
  uint64_t pos = dir.offset + dir.correction;
  const uint64_t end = pos + dir.size;
  std::vector<uint8_t> extra;
  while (pos + 46 <= end) {
    uint8_t h[46];
    if (!ReadExact(file, pos, h, sizeof h) || Le32(h) != kCentralHeader) break;
    const size_t nameLen = Le16(h + 28);
    const size_t extraLen = Le16(h + 30);
    const size_t commentLen = Le16(h + 32);
    ZipMember m;
    m.flags = Le16(h + 8);
    m.method = Le16(h + 10);
    if (h[5] == kMadeOnUnix) m.unixType = (Le32(h + 38) >> 16) & S_IFMT;
    m.crc = Le32(h + 16);
    m.compressedSize = Le32(h + 20);
    m.size = Le32(h + 24);
    uint64_t local = Le32(h + 42);
    extra.resize(extraLen);
    if (extraLen > 0 && !ReadExact(file, pos + 46 + nameLen, extra.data(), extraLen)) break;
    ApplyZip64(extra.data(), extraLen, m.size, m.compressedSize, local);
    uint8_t lh[30];
    const uint64_t localPos = local + dir.correction;
    if (ReadExact(file, localPos, lh, sizeof lh) && Le32(lh) == kLocalHeader) {
      m.dataOffset = localPos + 30 + Le16(lh + 26) + Le16(lh + 28);
      members.emplace(m.dataOffset, m);
    }
    pos += 46 + nameLen + extraLen + commentLen;
  }
  return members;
}

bool HoldsNoMember(codecs::RandomSource &file) {
  Directory dir;
  return FindDirectory(file, dir) && dir.entries == 0 && dir.size == 0;
}

bool ZipMember::special() const {
  return unixType != 0 && unixType != S_IFREG && unixType != S_IFDIR && unixType != S_IFLNK;
}

void ZipSpecialFiles::operator()(struct archive *a, struct archive_entry * /*entry*/, kit::MemberInfo &info) {
  if (!m_loaded) {
    m_loaded = true;
    codecs::FileSource file;
    if (file.open(m_archive))
      for (const auto &[at, m] : ReadZipDirectory(file))
        if (m.special()) m_special.emplace(at, m);
  }
  if (m_special.empty() || archive_format(a) != ARCHIVE_FORMAT_ZIP) return;
  // libarchive has just read this member's local header: its read position is where the data starts.
  const la_int64_t at = archive_filter_bytes(a, 0);
  if (at >= 0 && m_special.count(static_cast<uint64_t>(at))) info.kind = kit::MemberKind::Other;
}

}  // namespace zt::unzip
