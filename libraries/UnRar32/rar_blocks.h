// Hand-written: libarchive reports a RAR cut at a header boundary as a clean end, checks no checksum of a
// stored member, and splits RAR 4 names at every byte 0x5C before converting them (0x5C is also the trail
// byte of many code page 932 characters). The block chain of each volume (RAR 4 or 5) is walked here for
// what it takes to do better: whether the volume is complete, and each file header's checksums and raw name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RarFile {
  uint64_t position = 0;   // where its header starts, counted over the volumes read before it
  std::string rawName;     // RAR 4 names without the Unicode flag: the bytes as stored, else empty
  uint64_t size = 0;       // unpacked
  bool isFile = false;     // not a folder, not a link
  bool split = false;      // continues into the next volume (its checksums are not the whole file's)
  bool hasCrc = false;
  uint32_t crc = 0;
  bool hasBlake2 = false;  // RAR 5's BLAKE2sp of the unpacked data
  std::array<uint8_t, 32> blake2{};
};

struct RarVolume {
  // The blocks run whole to the end (RAR 5: up to its end-of-archive header; RAR 4: up to the end header or
  // exactly to the end of the file), or the chain cannot be walked (encrypted headers); false when a block
  // reaches past the end of the file.
  bool complete = true;
  // The file headers that start a member (not the continuations of one from an earlier volume), in order.
  std::vector<RarFile> files;
};

// One volume; base is added to every position (the bytes of the volumes before it).
[[nodiscard]] RarVolume WalkRarVolume(const std::string &path, uint64_t base = 0);

// WalkRarVolume(path).complete.
[[nodiscard]] bool RarVolumeComplete(const std::string &path);

// A RAR 5 variable-length number at buf[at] (7 bits a byte, at most 10 bytes), at moved past it; false when
// it does not end within the n bytes.
[[nodiscard]] bool ReadRarVint(const unsigned char *buf, size_t n, size_t &at, uint64_t &value);
