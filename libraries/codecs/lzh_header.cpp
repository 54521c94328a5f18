// Hand-written: see lzh_header.h.
#include "libraries/codecs/lzh_header.h"

#include "libraries/codecs/lzh_crc16.h"

namespace zt::codecs {

namespace {

void Put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &out, uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t> &out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr size_t kFixedPart = 24;
constexpr size_t kMaxSize = 0xFFFF;

}  // namespace

std::optional<std::vector<uint8_t>> LzhEncodeHeader(const LzhHeader &h) {
  struct Extended {
    uint8_t type;
    std::vector<uint8_t> data;
  };
  std::vector<Extended> ext;
  auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  ext.push_back({0x00, {0, 0}});
  ext.push_back({0x01, bytes(h.file)});
  if (!h.folder.empty()) ext.push_back({0x02, bytes(h.folder)});
  if (!h.fileUtf16.empty()) ext.push_back({0x44, bytes(h.fileUtf16)});
  if (!h.folderUtf16.empty()) ext.push_back({0x45, bytes(h.folderUtf16)});
  {
    std::vector<uint8_t> attr;
    Put16(attr, h.dosAttributes);
    ext.push_back({0x40, std::move(attr)});
  }
  if (h.windowsTimes[1] != 0) {
    std::vector<uint8_t> times;
    for (uint64_t t : h.windowsTimes) Put64(times, t);
    ext.push_back({0x41, std::move(times)});
  }
  const bool large = h.compressedSize > 0xFFFFFFFFu || h.originalSize > 0xFFFFFFFFu;
  if (large) {
    std::vector<uint8_t> sizes;
    Put64(sizes, h.compressedSize);
    Put64(sizes, h.originalSize);
    ext.push_back({0x42, std::move(sizes)});
  }
  if (h.unixMode) {
    std::vector<uint8_t> mode;
    Put16(mode, *h.unixMode);
    ext.push_back({0x50, std::move(mode)});
  }

  size_t total = kFixedPart + 2;
  for (const Extended &e : ext) {
    if (e.data.size() + 3 > kMaxSize) return std::nullopt;
    total += e.data.size() + 3;
  }
  const bool pad = (total & 0xFF) == 0;
  if (pad) ++total;
  if (total > kMaxSize) return std::nullopt;

  std::vector<uint8_t> out;
  out.reserve(total);
  Put16(out, static_cast<uint32_t>(total));
  out.insert(out.end(), h.method.begin(), h.method.end());
  out.resize(7, '-');
  Put32(out, h.compressedSize & 0xFFFFFFFFu);
  Put32(out, h.originalSize & 0xFFFFFFFFu);
  Put32(out, h.unixTime);
  out.push_back(0x20);
  out.push_back(2);
  Put16(out, h.dataCrc);
  out.push_back('w');
  size_t crcAt = 0;
  for (const Extended &e : ext) {
    Put16(out, static_cast<uint32_t>(e.data.size() + 3));
    out.push_back(e.type);
    if (e.type == 0x00) crcAt = out.size();
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  Put16(out, 0);
  if (pad) out.push_back(0);
  uint16_t crc = LzhCrc16(0, out.data(), out.size());
  out[crcAt] = static_cast<uint8_t>(crc);
  out[crcAt + 1] = static_cast<uint8_t>(crc >> 8);
  return out;
}

uint64_t LzhWindowsTime(int64_t seconds, long nanoseconds) {
  constexpr int64_t kFrom1601 = 11644473600;
  if (seconds < -kFrom1601) return 0;
  return static_cast<uint64_t>(seconds + kFrom1601) * 10000000u + static_cast<uint64_t>(nanoseconds / 100);
}

uint32_t LzhUnixTime(int64_t seconds) {
  if (seconds < 0) return 0;
  if (seconds > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(seconds);
}

}  // namespace zt::codecs
