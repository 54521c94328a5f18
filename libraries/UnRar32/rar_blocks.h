// Hand-written because libarchive reports a RAR cut at a header boundary as a clean end: walks the block
// chain of one RAR volume (4 or 5) and says whether it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True when the volume's blocks run whole to its end (RAR 5: up to its end-of-archive header; RAR 4: up to
// the end header or exactly to the end of the file), or when the chain cannot be walked (encrypted
// headers). False when a block reaches past the end of the file.
[[nodiscard]] bool RarVolumeComplete(const std::string &path);

// A RAR 5 variable-length number at buf[at] (7 bits a byte, at most 10 bytes), at moved past it; false when
// it does not end within the n bytes.
[[nodiscard]] bool ReadRarVint(const unsigned char *buf, size_t n, size_t &at, uint64_t &value);
