// libFuzzer harness for our bzip2 encoder: the input (after two bytes that choose the block limit and the size
// of the pieces the block builder is given) packed as one stream of many blocks and as streams of one block
// each, read back by libbz2 and by our parallel reader; every reading must give back every byte.
#include <bzlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libraries/codecs/byte_stream.h"
#include "libraries/codecs/bzip2_encode.h"
#include "libraries/codecs/bzip2_parallel.h"

namespace {

using namespace zt::codecs;

// Every stream one after another, decoded by libbz2; nullopt when one of them is refused.
std::optional<std::string> Libbz2(const std::vector<uint8_t> &data) {
  std::string out;
  size_t at = 0;
  do {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return std::nullopt;
    bz.next_in = const_cast<char *>(reinterpret_cast<const char *>(data.data() + at));
    bz.avail_in = static_cast<unsigned>(data.size() - at);
    char buf[65536];
    int r = BZ_OK;
    while (r == BZ_OK) {
      bz.next_out = buf;
      bz.avail_out = sizeof buf;
      r = BZ2_bzDecompress(&bz);
      out.append(buf, sizeof buf - bz.avail_out);
      if (r == BZ_OK && bz.avail_in == 0 && bz.avail_out != 0) r = BZ_UNEXPECTED_EOF;
    }
    at = data.size() - bz.avail_in;
    BZ2_bzDecompressEnd(&bz);
    if (r != BZ_STREAM_END) return std::nullopt;
  } while (at < data.size());
  return out;
}

std::optional<std::string> OurReader(const std::vector<uint8_t> &data) {
  MemorySource source(data.data(), data.size());
  Bzip2ParallelReader reader(source, 1);
  std::string out;
  uint8_t buf[65536];
  for (long n; (n = reader.read(buf, sizeof buf)) > 0;) out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  if (reader.status() != Bzip2Status::Ok) return std::nullopt;
  return out;
}

void Check(const std::vector<uint8_t> &stream, const uint8_t *data, size_t size) {
  const std::string want(reinterpret_cast<const char *>(data), size);
  if (Libbz2(stream) != want) __builtin_trap();
  if (OurReader(stream) != want) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // 0 or 128 and over: bzip2 -9's blocks; else blocks of 1 to about 6700 bytes, so that runs meet block ends.
  size_t limit = data[0] == 0 || data[0] >= 128 ? kBzip2BlockBytes : 1 + (data[0] - 1u) * 53u;
  const size_t piece = 1 + data[1];
  data += 2;
  size -= 2;
  // At most about 64 blocks: every reader sets up a block's worth of memory for each (3.6 MB).
  limit = std::max(limit, size / 64 + 1);

  Check(Bzip2Compress(data, size, limit), data, size);

  std::vector<uint8_t> streams;
  Bzip2BlockBuilder builder(limit);
  auto flush = [&] {
    const std::vector<uint8_t> block = builder.take();
    if (block.size() > limit) __builtin_trap();
    const std::vector<uint8_t> s = Bzip2BlockStream(block.data(), block.size());
    streams.insert(streams.end(), s.begin(), s.end());
  };
  for (size_t at = 0; at < size;) {
    const size_t n = std::min(piece, size - at);
    size_t done = 0;
    while (done < n) {
      done += builder.add(data + at + done, n - done);
      if (builder.full()) flush();
    }
    at += n;
  }
  if (!builder.empty() || streams.empty()) flush();
  Check(streams, data, size);
  return 0;
}
