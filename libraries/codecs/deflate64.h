// Hand-written: no library packaged for Debian decodes Deflate64 (zip method 9, written by Windows' own zip
// tool for large files), and libarchive 3.6 refuses it.
#pragma once

#include "libraries/codecs/byte_stream.h"

#include <cstdint>

namespace zt::codecs {

enum class Inflate64Status {
  Ok,          // the final block ended
  BadData,     // an invalid code, table, distance or stored length; or more output than allowed
  Truncated,   // the input ended before the final block did
  ReadError,   // the input could not be read
  WriteError,  // the sink refused the output (disk full, cancelled)
};

[[nodiscard]] const char *Inflate64StatusText(Inflate64Status status);

// How often the codes that only Deflate64 has were met (tests use them to know the data reached them).
struct Inflate64Counts {
  uint64_t length285 = 0;  // length code 285: base 3, 16 extra bits
  uint64_t distance30 = 0;  // distance codes 30 and 31: bases 32769 and 49153, 14 extra bits
  uint64_t distance31 = 0;
};

// Decodes one Deflate64 stream from in to out, streaming: memory stays a 64 KiB window plus fixed buffers
// whatever the size. Output beyond outputLimit bytes is BadData (a zip member may not grow past its
// recorded size). *produced: the bytes handed to out. Reads ahead of the stream's end by up to one buffer.
[[nodiscard]] Inflate64Status Inflate64(ByteSource &in, ByteSink &out, uint64_t outputLimit, uint64_t *produced,
                                        Inflate64Counts *counts = nullptr);

}  // namespace zt::codecs
