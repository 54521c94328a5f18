// Hand-written: no well-kept library decodes ARJ's compression methods (0 stored, 1-3 LZ77 + static
// Huffman blocks, 4 LZ77 with fixed variable-length codes).
#pragma once

#include "libraries/codecs/byte_stream.h"

#include <cstdint>

namespace zt::codecs {

enum class ArjStatus {
  Ok,
  End,            // the archive's end marker
  NotArj,         // no main header found
  BadHeader,      // a header is cut short, inconsistent or fails its CRC-32
  BadData,        // the compressed data cannot be decoded
  CrcMismatch,    // decoded, but the CRC-32 differs from the header's
  Unsupported,    // an unknown method, or a garbled (encrypted) member
  ReadError,      // the input could not be read
  WriteError,     // the sink refused the output (disk full, cancelled)
};

[[nodiscard]] const char *ArjStatusText(ArjStatus status);

// Decodes one member: reads at most compressedSize bytes from in, writes exactly originalSize bytes to out,
// and stores the CRC-32 of what was written in *crc. Methods 0..4. Any inconsistency (data ending early,
// a reference before the start, output longer than originalSize) is BadData: a valid ARJ writer never
// produces it, so it can only mean damage.
[[nodiscard]] ArjStatus ArjDecode(int method, ByteSource &in, uint64_t compressedSize, uint64_t originalSize,
                                  ByteSink &out, uint32_t *crc);

}  // namespace zt::codecs
