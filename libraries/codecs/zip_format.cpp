#include "libraries/codecs/zip_format.h"

#include <sys/stat.h>

#include "libraries/codecs/cp932_names.h"
#include "libraries/codecs/crc32.h"
#include "libraries/codecs/le_bytes.h"

namespace zt::codecs::zip {
namespace {

constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMadeByUnix30 = (3u << 8) | 30u;

void PutBytes(std::vector<uint8_t> &b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

uint16_t VersionNeeded(const Member &m, bool zip64) {
  if (zip64) return 45;
  return m.method == kDeflated ? 20 : 10;
}

void AppendTimeAndName(std::vector<uint8_t> &extra, const Member &m) {
  if (m.mtime >= INT32_MIN && m.mtime <= INT32_MAX) {
    PutLe16(extra, 0x5455);
    PutLe16(extra, 5);
    extra.push_back(1);  // the modification time only
    PutLe32(extra, static_cast<uint32_t>(static_cast<int32_t>(m.mtime)));
  }
  if (!m.name.unicodePath.empty()) {
    PutLe16(extra, 0x7075);
    PutLe16(extra, static_cast<uint32_t>(5 + m.name.unicodePath.size()));
    extra.push_back(1);
    PutLe32(extra, Crc32(0, m.name.bytes.data(), m.name.bytes.size()));
    PutBytes(extra, m.name.unicodePath);
  }
}

}  // namespace

ZipName ZipNameFor(std::string_view name) {
  ZipName z;
  if (IsAscii(name) || !IsValidUtf8(name)) {
    z.bytes = std::string(name);
    return z;
  }
  if (auto cp932 = Utf8ToCp932Exact(name)) {
    z.bytes = std::move(*cp932);
    z.unicodePath = std::string(name);
    return z;
  }
  z.bytes = std::string(name);
  z.utf8Flag = true;
  return z;
}

uint32_t DosDateTime(time_t t) {
  if (t & 1) ++t;
  std::tm tm{};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return (0u << 25 | 1u << 21 | 1u << 16);  // 1980-01-01 00:00
  if (tm.tm_year > 207) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  uint32_t date = (static_cast<uint32_t>(tm.tm_year - 80) << 9) | (static_cast<uint32_t>(tm.tm_mon + 1) << 5) |
                  static_cast<uint32_t>(tm.tm_mday);
  uint32_t time = (static_cast<uint32_t>(tm.tm_hour) << 11) | (static_cast<uint32_t>(tm.tm_min) << 5) |
                  static_cast<uint32_t>(tm.tm_sec / 2);
  return date << 16 | time;
}

uint32_t ExternalAttributes(uint32_t stMode) {
  uint32_t dos = S_ISDIR(stMode) ? 0x10 : 0x20;
  if (!(stMode & S_IWUSR)) dos |= 0x01;
  return (stMode & 0xFFFF) << 16 | dos;
}

bool NeedsZip64Local(uint64_t size) { return size >= 0xF0000000ull; }

std::vector<uint8_t> LocalHeader(const Member &m) {
  std::vector<uint8_t> extra;
  if (m.zip64Local) {
    PutLe16(extra, 0x0001);
    PutLe16(extra, 16);
    PutLe64(extra, m.size);
    PutLe64(extra, m.compressedSize);
  }
  AppendTimeAndName(extra, m);
  std::vector<uint8_t> h;
  h.reserve(30 + m.name.bytes.size() + extra.size());
  PutLe32(h, 0x04034b50);
  PutLe16(h, VersionNeeded(m, m.zip64Local));
  PutLe16(h, m.name.utf8Flag ? 0x0800 : 0);
  PutLe16(h, m.method);
  PutLe32(h, DosDateTime(m.mtime));
  PutLe32(h, m.crc);
  PutLe32(h, m.zip64Local ? kMax32 : static_cast<uint32_t>(m.compressedSize));
  PutLe32(h, m.zip64Local ? kMax32 : static_cast<uint32_t>(m.size));
  PutLe16(h, static_cast<uint32_t>(m.name.bytes.size()));
  PutLe16(h, static_cast<uint32_t>(extra.size()));
  PutBytes(h, m.name.bytes);
  h.insert(h.end(), extra.begin(), extra.end());
  return h;
}

std::vector<Patch> LocalSizesPatch(const Member &m) {
  std::vector<Patch> patches;
  Patch crc{14, {}};
  PutLe32(crc.bytes, m.crc);
  if (!m.zip64Local) PutLe32(crc.bytes, static_cast<uint32_t>(m.compressedSize));
  patches.push_back(std::move(crc));
  if (m.zip64Local) {
    Patch sizes{30 + m.name.bytes.size() + 4, {}};
    PutLe64(sizes.bytes, m.size);
    PutLe64(sizes.bytes, m.compressedSize);
    patches.push_back(std::move(sizes));
  }
  return patches;
}

void AppendCentralHeader(std::vector<uint8_t> &d, const Member &m) {
  const bool bigSize = m.size >= kMax32, bigCompressed = m.compressedSize >= kMax32, bigOffset = m.localOffset >= kMax32;
  std::vector<uint8_t> extra;
  if (bigSize || bigCompressed || bigOffset) {
    PutLe16(extra, 0x0001);
    PutLe16(extra, 8u * (bigSize + bigCompressed + bigOffset));
    if (bigSize) PutLe64(extra, m.size);
    if (bigCompressed) PutLe64(extra, m.compressedSize);
    if (bigOffset) PutLe64(extra, m.localOffset);
  }
  AppendTimeAndName(extra, m);
  PutLe32(d, 0x02014b50);
  PutLe16(d, kMadeByUnix30);
  PutLe16(d, VersionNeeded(m, m.zip64Local || bigSize || bigCompressed || bigOffset));
  PutLe16(d, m.name.utf8Flag ? 0x0800 : 0);
  PutLe16(d, m.method);
  PutLe32(d, DosDateTime(m.mtime));
  PutLe32(d, m.crc);
  PutLe32(d, bigCompressed ? kMax32 : static_cast<uint32_t>(m.compressedSize));
  PutLe32(d, bigSize ? kMax32 : static_cast<uint32_t>(m.size));
  PutLe16(d, static_cast<uint32_t>(m.name.bytes.size()));
  PutLe16(d, static_cast<uint32_t>(extra.size()));
  PutLe16(d, 0);  // comment
  PutLe16(d, 0);  // disk
  PutLe16(d, 0);  // internal attributes
  PutLe32(d, m.externalAttributes);
  PutLe32(d, bigOffset ? kMax32 : static_cast<uint32_t>(m.localOffset));
  PutBytes(d, m.name.bytes);
  d.insert(d.end(), extra.begin(), extra.end());
}

std::vector<uint8_t> EndRecords(uint64_t count, uint64_t directoryOffset, uint64_t directorySize) {
  std::vector<uint8_t> e;
  const bool zip64 = count >= 0xFFFF || directoryOffset >= kMax32 || directorySize >= kMax32;
  if (zip64) {
    const uint64_t recordOffset = directoryOffset + directorySize;
    PutLe32(e, 0x06064b50);
    PutLe64(e, 44);
    PutLe16(e, kMadeByUnix30);
    PutLe16(e, 45);
    PutLe32(e, 0);
    PutLe32(e, 0);
    PutLe64(e, count);
    PutLe64(e, count);
    PutLe64(e, directorySize);
    PutLe64(e, directoryOffset);
    PutLe32(e, 0x07064b50);  // locator
    PutLe32(e, 0);
    PutLe64(e, recordOffset);
    PutLe32(e, 1);
  }
  PutLe32(e, 0x06054b50);
  PutLe16(e, 0);
  PutLe16(e, 0);
  PutLe16(e, count >= 0xFFFF ? 0xFFFF : static_cast<uint32_t>(count));
  PutLe16(e, count >= 0xFFFF ? 0xFFFF : static_cast<uint32_t>(count));
  PutLe32(e, directorySize >= kMax32 ? kMax32 : static_cast<uint32_t>(directorySize));
  PutLe32(e, directoryOffset >= kMax32 ? kMax32 : static_cast<uint32_t>(directoryOffset));
  PutLe16(e, 0);
  return e;
}

}  // namespace zt::codecs::zip
