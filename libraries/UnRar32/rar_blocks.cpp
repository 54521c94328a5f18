// Hand-written: libarchive has no call that says a RAR volume ended early (see rar_blocks.h).
#include "rar_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "libraries/codecs/file_stream.h"

namespace {

using zt::codecs::FileSource;

bool ReadAt(FileSource &f, uint64_t at, unsigned char *buf, size_t n) {
  return f.readAt(at, buf, n) == static_cast<long>(n);
}

bool Walk5(FileSource &f, uint64_t at, uint64_t size) {
  at += 8;
  for (int blocks = 0; blocks < 10000000; ++blocks) {
    unsigned char h[32] = {};
    size_t avail = static_cast<size_t>(std::min<uint64_t>(sizeof h, size > at ? size - at : 0));
    if (avail < 6 || !ReadAt(f, at, h, avail)) return false;
    size_t p = 4;
    uint64_t headerSize, type, flags, extra = 0, data = 0;
    if (!ReadRarVint(h, avail, p, headerSize) || !ReadRarVint(h, avail, p, type) || !ReadRarVint(h, avail, p, flags))
      return false;
    size_t sizeEnd = 4;
    { uint64_t dummy; (void)ReadRarVint(h, avail, sizeEnd, dummy); }
    if ((flags & 0x0001) && !ReadRarVint(h, avail, p, extra)) return false;
    if ((flags & 0x0002) && !ReadRarVint(h, avail, p, data)) return false;
    uint64_t block = sizeEnd + headerSize;
    if (headerSize > (1u << 21) || block + data < block) return false;
    block += data;
    if (at + block > size) return false;
    if (type == 4) return true;  // archive encryption header: the rest cannot be read without the password
    if (type == 5) return true;  // end of archive
    at += block;
  }
  return false;
}

bool Walk4(FileSource &f, uint64_t at, uint64_t size) {
  for (int blocks = 0; blocks < 10000000; ++blocks) {
    if (at == size) return true;
    unsigned char h[36] = {};
    if (size - at < 7 || !ReadAt(f, at, h, std::min<uint64_t>(sizeof h, size - at))) return false;
    unsigned type = h[2];
    unsigned flags = h[3] | (h[4] << 8);
    uint64_t block = h[5] | (h[6] << 8);
    if (block < 7) return false;
    if (type == 0x73 && (flags & 0x0080)) return true;  // encrypted headers
    if ((flags & 0x8000) || type == 0x74 || type == 0x7A) {
      if (size - at < 11) return false;
      uint64_t add = h[7] | (h[8] << 8) | (h[9] << 16) | (static_cast<uint64_t>(h[10]) << 24);
      if ((type == 0x74 || type == 0x7A) && (flags & 0x0100) && size - at >= 36)
        add |= static_cast<uint64_t>(h[32] | (h[33] << 8) | (h[34] << 16) | (static_cast<uint64_t>(h[35]) << 24)) << 32;
      block += add;
    }
    if (at + block > size) return false;
    if (type == 0x7B) return true;
    at += block;
  }
  return false;
}

}  // namespace

bool RarVolumeComplete(const std::string &path) {
  FileSource f;
  if (!f.open(path)) return false;
  const uint64_t size = f.size();
  // A self-extracting program: the archive follows the stub.
  std::vector<unsigned char> head(static_cast<size_t>(std::min<uint64_t>(size, 1u << 20)));
  if (head.empty() || !ReadAt(f, 0, head.data(), head.size())) return false;
  for (size_t i = 0; i + 8 <= head.size(); ++i) {
    if (std::memcmp(&head[i], "Rar!\x1a\x07\x01\x00", 8) == 0) return Walk5(f, i, size);
    if (std::memcmp(&head[i], "Rar!\x1a\x07\x00", 7) == 0) return Walk4(f, i, size);
  }
  return true;  // no signature found here: leave the verdict to libarchive
}

bool ReadRarVint(const unsigned char *buf, size_t n, size_t &at, uint64_t &value) {
  value = 0;
  for (int shift = 0; at < n && shift < 64; shift += 7) {
    unsigned char c = buf[at++];
    value |= static_cast<uint64_t>(c & 0x7F) << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}
