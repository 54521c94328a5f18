// libFuzzer harness for the Jack piece-header reader and the piece-name parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "libraries/codecs/jack_piece.h"

using namespace zt::codecs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemorySource src(data, size);
  JackPieceHeader h;
  if (JackReadHeader(src, h) == JackStatus::Ok) {
    // What the reader accepts must be self-consistent and re-encode to the same bytes.
    if (!JackIsPlainName(h.name) || h.number == 0 || h.number > h.count) __builtin_trap();
    if (h.payloadOffset + h.payloadSize > h.originalSize) __builtin_trap();
    auto bytes = JackEncodeHeader(h);
    if (bytes.size() != h.headerSize() || bytes.size() > size) __builtin_trap();
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] != data[i]) __builtin_trap();
  }
  auto parts = JackSplitPieceName(std::string_view(reinterpret_cast<const char *>(data), size));
  if (parts && (parts->width < 3 || parts->base.empty())) __builtin_trap();
  return 0;
}
