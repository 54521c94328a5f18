// Hand-written: libbz2's block sort and entropy stage are too slow for the packer to keep up with the fastest
// parallel bzip2 tools; this encoder sorts with libdivsufsort and codes each block with cheap vector sums.
//
// It writes standard bzip2: every block is a cyclic Burrows-Wheeler transform of up to 900 000 bytes, so
// bzip2, lbzip2, 7-Zip, Python and our own reader take what it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zt::codecs {

// The most bytes a block holds after the first run-length stage, as bzip2 -9 fills it: a level-9 stream's
// reader allows 900 000.
inline constexpr size_t kBzip2BlockBytes = 900000 - 19;

// bzip2's first stage, which every reader undoes before anything else: a run of 4 to 255 equal bytes becomes
// four of them and a count byte. Fills one block at a time, so a block holds as much input as its limit
// allows (a long run of one byte takes 5 bytes per 255). A block never ends inside a coded run.
class Bzip2BlockBuilder {
 public:
  // limit: the block's bytes at most, up to kBzip2BlockBytes (smaller in tests, to make many blocks of little
  // input).
  explicit Bzip2BlockBuilder(size_t limit = kBzip2BlockBytes);
  // Takes input until the block is full: how many bytes of data it took (all of them unless it is full).
  [[nodiscard]] size_t add(const uint8_t *data, size_t n);
  [[nodiscard]] bool full() const { return m_full; }
  [[nodiscard]] bool empty() const { return m_used == 0; }
  // The block's bytes; the builder starts the next block.
  [[nodiscard]] std::vector<uint8_t> take();

 private:
  bool push(uint8_t c);
  void flushRun();
  size_t m_limit;
  std::vector<uint8_t> m_block;
  size_t m_used = 0;  // the block's bytes with the pending run's
  uint8_t m_runByte = 0;
  unsigned m_runLength = 0;  // of the pending run, not yet in m_block
  bool m_full = false;
};

// The CRC a reader checks the block against: bzip2's CRC-32 (most significant bit first) of the bytes the
// block stands for, its runs undone.
[[nodiscard]] uint32_t Bzip2BlockCrc(const uint8_t *block, size_t size);

// One complete bzip2 stream ("BZh9", the block, the end mark) of a block from Bzip2BlockBuilder (at most
// kBzip2BlockBytes); an empty block gives the stream of no block. Streams one after another are one valid
// .bz2 file.
[[nodiscard]] std::vector<uint8_t> Bzip2BlockStream(const uint8_t *block, size_t size);

// The whole input as one bzip2 stream of as many blocks as it needs, on the calling thread.
[[nodiscard]] std::vector<uint8_t> Bzip2Compress(const uint8_t *data, size_t size,
                                                 size_t blockLimit = kBzip2BlockBytes);

// The block sort on its own, for the tests: the last column of the sorted rotations of block[0, n) and the
// row of the block itself (bzip2's origPtr); n > 0.
[[nodiscard]] size_t Bzip2BlockSort(const uint8_t *block, size_t n, std::vector<uint8_t> &lastColumn);

// For the tests: code with the 16-byte vectors every x86-64 processor has, where the processor has wider
// ones too (they must give the same bytes).
void Bzip2UseNarrowVectors(bool narrow);

}  // namespace zt::codecs
