// libFuzzer harness for the xz block decoders side by side, against liblzma reading the same bytes as one
// stream on one thread: the first byte picks the decoder count (2-4) and how much may be held ahead of the
// reader (0-112 KiB), the rest is the file. Wherever its blocks are found, both must agree on whether the data
// is whole and on every byte; on damage ours stops no later than liblzma does. Output is capped at 16 MiB.
#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "libraries/codecs/byte_stream.h"
#include "libraries/kit/xz_blocks.h"

namespace {

constexpr uint64_t kLimit = 16u << 20;

bool Reference(const uint8_t *data, size_t size, std::string &out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&strm, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return false;
  strm.next_in = data;
  strm.avail_in = size;
  uint8_t buf[65536];
  lzma_ret r = LZMA_OK;
  while (r == LZMA_OK && out.size() <= kLimit) {
    strm.next_out = buf;
    strm.avail_out = sizeof buf;
    r = lzma_code(&strm, LZMA_FINISH);
    out.append(reinterpret_cast<const char *>(buf), sizeof buf - strm.avail_out);
  }
  lzma_end(&strm);
  return r == LZMA_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const unsigned decoders = 2 + data[0] % 3;
  const uint64_t held = static_cast<uint64_t>((data[0] >> 2) & 7) * 16 * 1024;
  zt::codecs::MemorySource probe(data + 1, size - 1);
  const auto layout = zt::kit::ReadXzLayout(probe);
  if (!layout || layout->blocks.size() < 2 || layout->uncompressedSize > kLimit) return 0;
  std::string want;
  const bool whole = Reference(data + 1, size - 1, want);
  auto stream = zt::kit::OpenXzBlockStream(std::make_unique<zt::codecs::MemorySource>(data + 1, size - 1), *layout,
                                           {decoders, held});
  std::string got;
  long n = 0;
  for (;;) {
    const void *p = nullptr;
    n = stream->next(&p);
    if (n <= 0) break;
    got.append(static_cast<const char *>(p), static_cast<size_t>(n));
    if (got.size() > kLimit) __builtin_trap();  // more than the index said
  }
  if (n < 0 && stream->error().empty()) __builtin_trap();
  if (whole != (n == 0)) __builtin_trap();
  if (whole ? got != want : want.compare(0, got.size(), got) != 0 || got.size() > want.size()) __builtin_trap();
  return 0;
}
