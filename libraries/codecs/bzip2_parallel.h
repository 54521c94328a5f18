// Hand-written: libbz2 decodes a stream on one thread only; this finds the stream's blocks by their 48-bit marks
// and decodes each block on its own thread (bzip2_block), checked by the block CRCs and the stream CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libraries/codecs/byte_stream.h"

namespace zt::codecs {

// A 48-bit mark in a bzip2 stream: a block's start (0x314159265359) or the stream's end (0x177245385090).
// Marks are not byte aligned, and a block's coded bits may hold the same pattern by chance: a mark is only a
// candidate until the block before it decoded up to it.
struct Bzip2Mark {
  uint64_t bit = 0;  // of its first bit, counted from the top bit of the data's first byte
  bool end = false;
  bool operator==(const Bzip2Mark &) const = default;
};

// Appends the marks that lie wholly inside data[0, size) and start before limitBit, in order, their positions
// offset by baseBit.
void FindBzip2Marks(const uint8_t *data, size_t size, uint64_t limitBit, uint64_t baseBit,
                    std::vector<Bzip2Mark> &out);

// How the reader looks for marks: FindBzip2Marks, or (in tests) a finder that adds chance patterns of its own.
using Bzip2MarkFinder = std::function<void(const uint8_t *, size_t, uint64_t, uint64_t, std::vector<Bzip2Mark> &)>;

// True when data starts a bzip2 stream: "BZh", a level digit, then a block mark or the end mark (10 bytes).
[[nodiscard]] bool LooksLikeBzip2(const uint8_t *data, size_t size);

enum class Bzip2Status { Ok, NotBzip2, Damaged, Truncated, ReadError };
[[nodiscard]] const char *Bzip2StatusText(Bzip2Status status);

// Decodes a file of one or more concatenated bzip2 streams, blocks on several threads, bytes handed out in
// order. What follows the last stream and is no stream is ignored, as bzip2 itself does. Memory is bounded
// whatever the file's size: each thread keeps one block's tables (3.2 MiB at level 9), and at most eight
// blocks more than threads are in flight, each holding about 1 MiB of output at most (about 90 MiB at 16 threads).
// The marks are looked for on one more thread, a few megabytes ahead.
class Bzip2ParallelReader final : public ByteSource {
 public:
  static constexpr unsigned kMaxThreads = 16;
  // file is read from several threads at once (FileSource and MemorySource allow it). threads 0: one per
  // core, at most kMaxThreads.
  explicit Bzip2ParallelReader(RandomSource &file, unsigned threads = 0, Bzip2MarkFinder finder = {});
  ~Bzip2ParallelReader() override;
  Bzip2ParallelReader(const Bzip2ParallelReader &) = delete;
  Bzip2ParallelReader &operator=(const Bzip2ParallelReader &) = delete;

  // The next decoded bytes, valid until the next call: their count, 0 at the end, -1 on an error.
  [[nodiscard]] long next(const uint8_t **data);
  [[nodiscard]] long read(uint8_t *buf, size_t n) override;
  [[nodiscard]] Bzip2Status status() const;
  // Compressed bytes decoded and checked so far.
  [[nodiscard]] uint64_t position() const;

 private:
  struct State;
  std::unique_ptr<State> m;
};

}  // namespace zt::codecs
