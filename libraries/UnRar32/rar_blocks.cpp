// Hand-written: see rar_blocks.h.
#include "rar_blocks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "libraries/codecs/file_stream.h"
#include "libraries/codecs/le_bytes.h"

namespace {

using zt::codecs::FileSource;

constexpr int kMostBlocks = 10000000;
constexpr uint64_t kMostHeader = 1u << 21;  // RAR 5 headers are at most 2 MiB

bool ReadAt(FileSource &f, uint64_t at, unsigned char *buf, size_t n) {
  return f.readAt(at, buf, n) == static_cast<long>(n);
}

using zt::codecs::Le16;
using zt::codecs::Le32;

// The fields of a RAR 5 file header that matter here; body is the header from its type field on.
bool ParseFile5(const unsigned char *body, size_t n, uint64_t headerFlags, uint64_t extraSize, RarFile &file) {
  size_t p = 0;
  uint64_t value, fileFlags, attributes, compression, host, nameLength;
  // type, header flags, then the extra and data sizes where the flags say so
  if (!ReadRarVint(body, n, p, value) || !ReadRarVint(body, n, p, value)) return false;
  if ((headerFlags & 0x0001) && !ReadRarVint(body, n, p, value)) return false;
  if ((headerFlags & 0x0002) && !ReadRarVint(body, n, p, value)) return false;
  if (!ReadRarVint(body, n, p, fileFlags) || !ReadRarVint(body, n, p, file.size) || !ReadRarVint(body, n, p, attributes))
    return false;
  if (fileFlags & 0x0002) p += 4;  // modification time
  if (fileFlags & 0x0004) {
    if (p + 4 > n) return false;
    file.hasCrc = true;
    file.crc = Le32(body + p);
    p += 4;
  }
  if (!ReadRarVint(body, n, p, compression) || !ReadRarVint(body, n, p, host) || !ReadRarVint(body, n, p, nameLength))
    return false;
  if (nameLength > n - p || extraSize > n) return false;
  file.isFile = !(fileFlags & 0x0001);
  file.split = (headerFlags & 0x0010) != 0;
  for (size_t e = n - static_cast<size_t>(extraSize); e < n;) {
    uint64_t recordSize, type;
    size_t start = e;
    if (!ReadRarVint(body, n, e, recordSize) || recordSize > n - e) return false;
    const size_t end = e + static_cast<size_t>(recordSize);
    if (!ReadRarVint(body, end, e, type)) return false;
    if (type == 2) {  // file hash
      uint64_t hashType;
      if (ReadRarVint(body, end, e, hashType) && hashType == 0 && end - e >= 32) {
        file.hasBlake2 = true;
        std::memcpy(file.blake2.data(), body + e, 32);
      }
    } else if (type == 5) {  // a link or another redirection: no data of its own
      file.isFile = false;
    }
    e = end > start ? end : n;
  }
  return true;
}

RarVolume Walk5(FileSource &f, uint64_t at, uint64_t size, uint64_t base) {
  RarVolume volume;
  at += 8;
  std::vector<unsigned char> header;
  for (int blocks = 0; blocks < kMostBlocks; ++blocks) {
    unsigned char h[32] = {};
    size_t avail = static_cast<size_t>(std::min<uint64_t>(sizeof h, size > at ? size - at : 0));
    if (avail < 6 || !ReadAt(f, at, h, avail)) return volume.complete = false, volume;
    size_t p = 4;
    uint64_t headerSize, type, flags, extra = 0, data = 0;
    if (!ReadRarVint(h, avail, p, headerSize) || !ReadRarVint(h, avail, p, type) || !ReadRarVint(h, avail, p, flags))
      return volume.complete = false, volume;
    size_t sizeEnd = 4;
    { uint64_t dummy; (void)ReadRarVint(h, avail, sizeEnd, dummy); }
    if ((flags & 0x0001) && !ReadRarVint(h, avail, p, extra)) return volume.complete = false, volume;
    if ((flags & 0x0002) && !ReadRarVint(h, avail, p, data)) return volume.complete = false, volume;
    uint64_t block = sizeEnd + headerSize;
    if (headerSize > kMostHeader || block + data < block) return volume.complete = false, volume;
    block += data;
    if (at + block > size) return volume.complete = false, volume;
    if (type == 4) return volume;  // archive encryption header: the rest cannot be read without the password
    if (type == 5) return volume;  // end of archive
    // A file header that starts a member (not one continued from an earlier volume).
    if (type == 2 && !(flags & 0x0008)) {
      header.resize(static_cast<size_t>(headerSize));
      RarFile file;
      file.position = base + at;
      if (ReadAt(f, at + sizeEnd, header.data(), header.size()) &&
          ParseFile5(header.data(), header.size(), flags, extra, file))
        volume.files.push_back(file);
    }
    at += block;
  }
  volume.complete = false;
  return volume;
}

RarVolume Walk4(FileSource &f, uint64_t at, uint64_t size, uint64_t base) {
  RarVolume volume;
  std::vector<unsigned char> header;
  for (int blocks = 0; blocks < kMostBlocks; ++blocks) {
    if (at == size) return volume;
    unsigned char h[36] = {};
    if (size - at < 7 || !ReadAt(f, at, h, std::min<uint64_t>(sizeof h, size - at))) return volume.complete = false, volume;
    unsigned type = h[2];
    unsigned flags = h[3] | (h[4] << 8);
    uint64_t headerSize = h[5] | (h[6] << 8);
    uint64_t block = headerSize;
    if (block < 7) return volume.complete = false, volume;
    if (type == 0x73 && (flags & 0x0080)) return volume;  // encrypted headers
    if ((flags & 0x8000) || type == 0x74 || type == 0x7A) {
      if (size - at < 11) return volume.complete = false, volume;
      uint64_t add = h[7] | (h[8] << 8) | (h[9] << 16) | (static_cast<uint64_t>(h[10]) << 24);
      if ((type == 0x74 || type == 0x7A) && (flags & 0x0100) && size - at >= 36)
        add |= static_cast<uint64_t>(h[32] | (h[33] << 8) | (h[34] << 16) | (static_cast<uint64_t>(h[35]) << 24)) << 32;
      block += add;
    }
    if (at + block > size) return volume.complete = false, volume;
    if (type == 0x7B) return volume;
    if (type == 0x74 && !(flags & 0x0001) && headerSize >= 32) {
      header.resize(static_cast<size_t>(headerSize));
      if (ReadAt(f, at, header.data(), header.size())) {
        const unsigned char *b = header.data();
        RarFile file;
        file.position = base + at;
        file.size = Le32(b + 11);
        const size_t nameAt = (flags & 0x0100) ? 40 : 32;
        if (flags & 0x0100) file.size |= static_cast<uint64_t>(Le32(b + 36)) << 32;
        const size_t nameSize = Le16(b + 26);
        const bool unix = b[15] == 3;
        const uint32_t attributes = Le32(b + 28);
        file.isFile = (flags & 0x00E0) != 0x00E0 && !(unix && (attributes & S_IFMT) == S_IFLNK);
        file.split = (flags & 0x0002) != 0;
        file.hasCrc = true;
        file.crc = Le32(b + 16);
        if (nameAt + nameSize <= header.size() && !(flags & 0x0200))
          file.rawName.assign(reinterpret_cast<const char *>(b + nameAt), nameSize);
        volume.files.push_back(file);
      }
    }
    at += block;
  }
  volume.complete = false;
  return volume;
}

}  // namespace

RarVolume WalkRarVolume(const std::string &path, uint64_t base) {
  FileSource f;
  if (!f.open(path)) return RarVolume{false, {}};
  const uint64_t size = f.size();
  // A self-extracting program: the archive follows the stub.
  std::vector<unsigned char> head(static_cast<size_t>(std::min<uint64_t>(size, 1u << 20)));
  if (head.empty() || !ReadAt(f, 0, head.data(), head.size())) return RarVolume{false, {}};
  for (size_t i = 0; i + 8 <= head.size(); ++i) {
    if (std::memcmp(&head[i], "Rar!\x1a\x07\x01\x00", 8) == 0) return Walk5(f, i, size, base);
    if (std::memcmp(&head[i], "Rar!\x1a\x07\x00", 7) == 0) return Walk4(f, i, size, base);
  }
  return RarVolume{};  // no signature found here: leave the verdict to libarchive
}

bool RarVolumeComplete(const std::string &path) { return WalkRarVolume(path).complete; }

bool ReadRarVint(const unsigned char *buf, size_t n, size_t &at, uint64_t &value) {
  value = 0;
  for (int shift = 0; at < n && shift < 64; shift += 7) {
    unsigned char c = buf[at++];
    value |= static_cast<uint64_t>(c & 0x7F) << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}
