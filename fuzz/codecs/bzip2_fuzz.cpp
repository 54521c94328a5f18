// libFuzzer harness for the parallel bzip2 reader, against libbz2 reading the same bytes on one thread: the
// first byte picks the thread count (1-4), the rest is the file. Both must agree on every byte and on
// whether the data is whole; output is capped at 16 MiB.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "libraries/codecs/bzip2_parallel.h"

namespace {

constexpr size_t kLimit = 16u << 20;

// Streams one after another until bytes that start none; false on damage or when the cap is reached.
bool Reference(const uint8_t *data, size_t size, std::string &out) {
  size_t at = 0;
  while (zt::codecs::LooksLikeBzip2(data + at, size - at)) {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return false;
    bz.next_in = const_cast<char *>(reinterpret_cast<const char *>(data + at));
    bz.avail_in = static_cast<unsigned>(size - at);
    char buf[65536];
    int r = BZ_OK;
    while (r == BZ_OK) {
      bz.next_out = buf;
      bz.avail_out = sizeof buf;
      const unsigned before = bz.avail_in;
      r = BZ2_bzDecompress(&bz);
      out.append(buf, sizeof buf - bz.avail_out);
      if (out.size() > kLimit || (r == BZ_OK && bz.avail_out == sizeof buf && bz.avail_in == before)) r = BZ_DATA_ERROR;
    }
    at = size - bz.avail_in;
    BZ2_bzDecompressEnd(&bz);
    if (r != BZ_STREAM_END) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const unsigned threads = 1 + data[0] % 4;
  zt::codecs::MemorySource source(data + 1, size - 1);
  zt::codecs::Bzip2ParallelReader reader(source, threads);
  if (!zt::codecs::LooksLikeBzip2(data + 1, size - 1)) {
    const uint8_t *p = nullptr;
    if (reader.next(&p) != -1 || reader.status() != zt::codecs::Bzip2Status::NotBzip2) __builtin_trap();
    return 0;
  }
  std::string want;
  const bool whole = Reference(data + 1, size - 1, want);
  std::string got;
  long n = 0;
  for (;;) {
    const uint8_t *p = nullptr;
    n = reader.next(&p);
    if (n <= 0) break;
    got.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
    if (got.size() > kLimit) return 0;  // the reference gave up at the cap
  }
  if (!whole) {
    if (want.size() <= kLimit && n != -1) __builtin_trap();
    return 0;
  }
  if (n != 0 || got != want) __builtin_trap();
  return 0;
}
