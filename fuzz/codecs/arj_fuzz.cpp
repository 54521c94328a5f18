// libFuzzer harness for the ARJ reader and decoder: whole archives (headers, self-extractor scan, every
// member decoded) and, selected by the first byte, raw compressed streams of each method.
#include <cstddef>
#include <cstdint>

#include "libraries/codecs/arj_archive.h"

using namespace zt::codecs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0 && data[0] >= 0xF0) {
    // 0xF0..0xF4: method 0..4 (others wrap), then 3 bytes of original size (at most 16 MiB), then data.
    if (size < 4) return 0;
    int method = (data[0] - 0xF0) % 5;
    uint64_t original = data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16);
    MemorySource src(data + 4, size - 4);
    RangeSource in(src, 0, size - 4);
    MemorySink out(1 << 24);
    uint32_t crc = 0;
    ArjStatus st = ArjDecode(method, in, size - 4, original, out, &crc);
    if (st == ArjStatus::Ok && out.bytes.size() != original) __builtin_trap();
    if (out.bytes.size() > original) __builtin_trap();
    return 0;
  }
  MemorySource src(data, size);
  ArjArchive archive(src);
  if (archive.open() != ArjStatus::Ok) return 0;
  for (int i = 0; i < 1000; ++i) {
    ArjHeader h;
    if (archive.next(h) != ArjStatus::Ok) break;
    NullSink out;
    (void)archive.extract(h, out);
    if (out.written > h.originalSize) __builtin_trap();
  }
  return 0;
}
