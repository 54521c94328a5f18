// Compression of independent pieces, meant to run on the workers of an OrderedPool, and a ByteSink that
// turns one long stream into a gzip or bzip2 file compressed on every processor.
//
// The pieces are made with libdeflate (whole inputs: fastest, and as small as zlib's) and zlib (pieces of a
// longer deflate stream, which libdeflate cannot end without closing the stream), and our bzip2 encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libraries/codecs/byte_stream.h"
#include "libraries/codecs/bzip2_encode.h"
#include "libraries/codecs/ordered_pool.h"

namespace zt::codecs {

struct CompressedPiece {
  std::vector<uint8_t> bytes;  // the compressed bytes (or the input itself when stored)
  uint32_t crc = 0;            // CRC-32 of the input
  uint64_t inputSize = 0;
  bool stored = false;         // deflate would not have made it smaller: bytes are the input
};

// A whole input as one raw deflate stream, or the input itself (stored) when that is not larger.
[[nodiscard]] CompressedPiece DeflateWhole(std::vector<uint8_t> input, int level);

// The input as one complete raw deflate stream, whatever its size (incompressible data goes into stored
// blocks inside the stream): the body of an MSZIP block.
[[nodiscard]] std::vector<uint8_t> DeflateStream(const uint8_t *data, size_t size, int level);

// One piece of a raw deflate stream cut into pieces compressed apart: primed with the (up to 32 KiB of)
// bytes that precede it, so matches reach back across the cut, and ended with a sync flush, or with the
// final block when last. The pieces of a stream, concatenated, are one valid deflate stream.
[[nodiscard]] CompressedPiece DeflatePart(const uint8_t *history, size_t historySize, const uint8_t *data,
                                          size_t size, bool last, int level);

// One complete gzip member of the input (several members one after another are one valid gzip file).
[[nodiscard]] std::vector<uint8_t> GzipMember(const uint8_t *data, size_t size, int level);

enum class StreamFormat { Gzip, Bzip2 };

// Cuts what is written into pieces (1 MiB for gzip, one block for bzip2, filled as bzip2 -9 fills it),
// compresses them on the pool's workers and writes the members to out in order, from the writing thread.
// gzip level 6; bzip2 one stream of one block a piece.
// The result is what gzip and bzip2 call a multi-member file: every reader of those formats takes it.
class ParallelStreamSink final : public ByteSink {
 public:
  ParallelStreamSink(StreamFormat format, ByteSink &out, std::function<bool()> tick,
                     unsigned threads = CompressionThreads());
  ~ParallelStreamSink() override;
  [[nodiscard]] bool write(const uint8_t *data, size_t n) override;
  // Compresses what is left and waits for every member to be written; false when a write or the tick
  // failed. An empty stream still gives one (empty) member.
  [[nodiscard]] bool finish();

 private:
  bool submitChunk();
  StreamFormat m_format;
  ByteSink &m_out;
  std::function<bool()> m_tick;
  size_t m_chunkSize;
  std::vector<uint8_t> m_chunk;
  Bzip2BlockBuilder m_bzip2;
  bool m_failed = false;
  bool m_anySubmitted = false;
  std::unique_ptr<OrderedPool<std::vector<uint8_t>>> m_pool;
};

}  // namespace zt::codecs
