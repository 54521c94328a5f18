// Hand-written: see lzh_headers.h.
#include "libraries/Unlha32/lzh_headers.h"
#include "libraries/codecs/le_bytes.h"

#include <algorithm>
#include <cstring>

#include "libraries/kit/member_names.h"

namespace zt::unlha {
namespace {

constexpr size_t kSearchLimit = 64 * 1024;
constexpr uint64_t kMostExtended = 1 << 20;  // far beyond any real extended header; larger is damage
constexpr int kMaxHeaders = 1 << 20;

using codecs::Le16;
using codecs::Le32;

bool ReadAt(codecs::RandomSource &file, uint64_t at, std::vector<uint8_t> &buf, size_t n) {
  buf.resize(n);
  return file.readAt(at, buf.data(), n) == static_cast<long>(n);
}

// "-lh0-" ... "-lh7-", "-lhd-", "-lzs-", "-lz4-", "-lz5-" at p, and a header level LHA knows.
bool LooksLikeHeader(const uint8_t *p, size_t n) {
  if (n < 22 || p[2] != '-' || p[3] != 'l' || p[6] != '-') return false;
  const bool lh = p[4] == 'h' && ((p[5] >= '0' && p[5] <= '7') || p[5] == 'd');
  const bool lz = p[4] == 'z' && (p[5] == 's' || p[5] == '4' || p[5] == '5');
  return (lh || lz) && p[20] <= 3;
}

// The extended headers from at: each is its size (sizeWidth bytes, counting itself), its type and its
// data; a size of 0 ends them. False when they do not hold together.
bool ReadExtended(codecs::RandomSource &file, uint64_t at, size_t sizeWidth, uint64_t limit, LzhHeader &h) {
  std::vector<uint8_t> buf;
  std::string folder, name;
  bool haveName = false;
  for (int count = 0; count < 4096; ++count) {
    if (!ReadAt(file, at, buf, sizeWidth)) return false;
    const uint64_t size = sizeWidth == 2 ? Le16(buf.data()) : Le32(buf.data());
    if (size == 0) break;
    // Never more than the header says, than is left of the file, or than any real header holds.
    if (size < sizeWidth + 1 || size > limit || size > kMostExtended || at >= file.size() || size > file.size() - at)
      return false;
    if (!ReadAt(file, at, buf, static_cast<size_t>(size))) return false;
    const uint8_t type = buf[sizeWidth];
    const std::string data(reinterpret_cast<const char *>(buf.data()) + sizeWidth + 1, size - sizeWidth - 1);
    if (type == 0x01) {
      name = data;
      haveName = true;
    } else if (type == 0x02) {
      folder = data;
      std::replace(folder.begin(), folder.end(), '\xff', '/');
      if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    } else if (type == 0x50 && data.size() >= 2) {
      h.unixMode = Le16(reinterpret_cast<const uint8_t *>(data.data()));
    }
    at += size;
  }
  if (haveName) h.name = name;
  h.name = folder + h.name;
  return true;
}

// One header at offset: filled in, with where the next one starts. False at the end or on damage.
bool ReadHeader(codecs::RandomSource &file, uint64_t offset, LzhHeader &h, uint64_t &next) {
  std::vector<uint8_t> b;
  if (!ReadAt(file, offset, b, 24) && !ReadAt(file, offset, b, 22)) return false;
  if (b[0] == 0 || !LooksLikeHeader(b.data(), b.size())) return false;
  h = LzhHeader{};
  h.offset = offset;
  const uint64_t packed = Le32(&b[7]);
  const uint8_t level = b[20];
  const uint64_t size = file.size();
  if (level == 0 || level == 1) {
    const size_t headerSize = b[0] + 2u;
    const size_t nameLength = b[21];
    if (headerSize < 22 + nameLength + 2 || !ReadAt(file, offset, b, headerSize)) return false;
    h.name.assign(reinterpret_cast<const char *>(&b[22]), nameLength);
    const size_t after = 22 + nameLength + 2;  // past the name and the data CRC
    if (level == 0 && headerSize >= after + 12 && b[after] == 'U') h.unixMode = Le16(&b[after + 6]);
    if (level == 1 && !ReadExtended(file, offset + headerSize - 2, 2, packed + 2, h)) return false;
    next = offset + headerSize + packed;
  } else if (level == 2) {
    const uint64_t headerSize = Le16(&b[0]);
    if (headerSize < 26 || !ReadExtended(file, offset + 24, 2, headerSize, h)) return false;
    next = offset + headerSize + packed;
  } else {
    if (!ReadAt(file, offset, b, 32)) return false;
    const uint64_t headerSize = Le32(&b[24]);
    if (headerSize < 32 || !ReadExtended(file, offset + 28, 4, headerSize, h)) return false;
    next = offset + headerSize + packed;
  }
  return next <= size;
}

// Splits at LZH's separators: '/', '\' and the 0xFF of level 2 folders (already turned into '/').
std::vector<std::string> Components(const std::string &name) {
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '/' || c == '\\')
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

}  // namespace

std::vector<LzhHeader> ReadLzhHeaders(codecs::RandomSource &file) {
  std::vector<LzhHeader> headers;
  std::vector<uint8_t> head;
  const size_t scan = static_cast<size_t>(std::min<uint64_t>(file.size(), kSearchLimit));
  if (!ReadAt(file, 0, head, scan)) return headers;
  for (size_t start = 0; start + 22 <= scan; ++start) {
    if (!LooksLikeHeader(&head[start], scan - start)) continue;
    LzhHeader h;
    uint64_t next = 0;
    if (!ReadHeader(file, start, h, next)) continue;
    headers.push_back(h);
    while (headers.size() < kMaxHeaders && ReadHeader(file, next, h, next)) headers.push_back(h);
    break;
  }
  return headers;
}

bool NamesAreUtf8(const std::vector<LzhHeader> &headers) {
  bool anyNonAscii = false;
  for (const LzhHeader &h : headers) {
    for (const std::string &part : Components(h.name)) {
      if (std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) continue;
      if (!kit::IsValidUtf8(part)) return false;
      anyNonAscii = true;
    }
  }
  return anyNonAscii;
}

}  // namespace zt::unlha
