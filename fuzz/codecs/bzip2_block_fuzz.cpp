// libFuzzer harness for the bzip2 block decoder against libbz2: the input is one block's bits after its mark
// (the first byte: the stream's level, 1 + (b & 15) % 9, and how many bits of the last byte to leave out,
// (b >> 4) & 7). libbz2 reads it as a stream of that one block, followed by an end mark with the block's CRC as
// the stream's. Both must accept the same blocks and give the same bytes; where libbz2 hands out bytes before
// it finds the damage, ours gives the same ones. Output is capped at 16 MiB.
#include <bzlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libraries/codecs/bzip2_block.h"

namespace {

constexpr size_t kLimit = 16u << 20;

void PutBits(std::vector<uint8_t> &out, uint64_t &bit, uint64_t value, unsigned n) {
  for (unsigned i = 0; i < n; ++i, ++bit) {
    if (bit / 8 >= out.size()) out.push_back(0);
    if (value >> (n - 1 - i) & 1) out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
}

struct Reference {
  std::string bytes;
  bool whole = false;
  bool capped = false;
};

Reference Libbz2(std::vector<uint8_t> &stream) {
  Reference ref;
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) __builtin_trap();
  bz.next_in = reinterpret_cast<char *>(stream.data());
  bz.avail_in = static_cast<unsigned>(stream.size());
  static char buf[1 << 16];
  for (;;) {
    bz.next_out = buf;
    bz.avail_out = sizeof buf;
    const unsigned before = bz.avail_in;
    const int r = BZ2_bzDecompress(&bz);
    ref.bytes.append(buf, sizeof buf - bz.avail_out);
    if (r == BZ_STREAM_END) ref.whole = true;
    if (ref.bytes.size() > kLimit) ref.capped = true;
    if (r != BZ_OK || ref.capped || (bz.avail_out == sizeof buf && bz.avail_in == before)) break;
  }
  BZ2_bzDecompressEnd(&bz);
  return ref;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int level = 1 + (data[0] & 15) % 9;
  const uint64_t bits = (size - 1) * 8 - ((data[0] >> 4) & 7);
  std::vector<uint8_t> stream{'B', 'Z', 'h', static_cast<uint8_t>('0' + level)};
  uint64_t bit = 32;
  PutBits(stream, bit, 0x314159265359ull, 48);
  for (uint64_t i = 0; i < bits; ++i) PutBits(stream, bit, data[1 + i / 8] >> (7 - i % 8) & 1, 1);
  const uint64_t endBit = bit;
  uint32_t stored = 0;
  for (size_t i = 0; i < 4; ++i) stored = stored << 8 | (1 + i < size ? data[1 + i] : 0);
  PutBits(stream, bit, 0x177245385090ull, 48);
  PutBits(stream, bit, stored, 32);
  const Reference ref = Libbz2(stream);

  std::vector<uint8_t> padded(stream.begin(), stream.begin() + static_cast<long>((endBit + 7) / 8));
  padded.resize(padded.size() + zt::codecs::Bzip2BlockDecoder::kPadding, 0);
  zt::codecs::Bzip2BlockDecoder decoder;
  const auto result = decoder.read(padded.data(), 80, endBit, level);
  if (result == zt::codecs::Bzip2BlockDecoder::Result::Randomised) return 0;  // left to libbz2
  if (result != zt::codecs::Bzip2BlockDecoder::Result::Ok) {
    if (ref.whole) __builtin_trap();
    // libbz2 hands out a block's bytes only once its symbols decoded: then it found no mark where it ended.
    if (result == zt::codecs::Bzip2BlockDecoder::Result::Damaged && !ref.bytes.empty() &&
        (decoder.symbolsEnd() == 0 || decoder.symbolsEnd() == endBit)) __builtin_trap();
    return 0;
  }
  std::string got;
  std::vector<uint8_t> piece(100000);
  bool runsDamaged = false;
  for (;;) {
    const long n = decoder.produce(piece.data(), piece.size());
    if (n < 0) runsDamaged = true;
    if (n <= 0) break;
    got.append(reinterpret_cast<const char *>(piece.data()), static_cast<size_t>(n));
    if (got.size() > kLimit) break;
  }
  const size_t common = std::min(got.size(), ref.bytes.size());
  const bool samePrefix = got.compare(0, common, ref.bytes, 0, common) == 0;
  if (got.size() > kLimit || ref.capped) {
    if (!samePrefix) __builtin_trap();
    return 0;
  }
  const bool whole = !runsDamaged && decoder.crcMatches();
  if (whole != ref.whole) __builtin_trap();
  // Where a run length is missing, libbz2 first writes the run with a length taken from the block's start.
  if (runsDamaged ? !samePrefix || ref.bytes.size() > got.size() + 259 : got != ref.bytes) __builtin_trap();
  return 0;
}
