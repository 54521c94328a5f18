// Hand-written: libbz2 decodes a block with a bit-by-bit Huffman walk and offers no call for one block out of
// a stream; this decodes one block with a table lookup per symbol, accepting and rejecting what libbz2 does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zt::codecs {

// The MSB-first CRC-32 (polynomial 0x04C11DB7) that bzip2 keeps for each block: Bzip2CrcUpdate(0xFFFFFFFF, ...)
// then inverted.
[[nodiscard]] uint32_t Bzip2CrcUpdate(uint32_t crc, const uint8_t *data, size_t n);

// Decodes one bzip2 block, kept between blocks so that its tables (3.5 bytes per symbol of the largest block
// decoded) are allocated once per thread.
class Bzip2BlockDecoder {
 public:
  // Zero bytes the caller keeps after the last byte of a block's bits: the decoder reads ahead without
  // checking every bit.
  static constexpr size_t kPadding = 256;

  enum class Result {
    Ok,          // read up to exactly `endBit`; the bytes follow from produce()
    Damaged,     // wrong whatever follows (bad tables, symbols, origPtr, or the block ends before endBit)
    NeedsMore,   // the block's bits run past endBit
    Randomised,  // an old randomised block, which this decoder leaves to libbz2
  };

  Bzip2BlockDecoder();
  ~Bzip2BlockDecoder();
  Bzip2BlockDecoder(const Bzip2BlockDecoder &) = delete;
  Bzip2BlockDecoder &operator=(const Bzip2BlockDecoder &) = delete;

  // Reads the block whose bits are [bit, endBit) of data, `bit` just after its 48-bit mark, in a stream of
  // level 1-9; data holds kPadding zero bytes after byte (endBit + 7) / 8.
  [[nodiscard]] Result read(const uint8_t *data, uint64_t bit, uint64_t endBit, int level);
  // The CRC the block stores (valid once read() got past it).
  [[nodiscard]] uint32_t storedCrc() const { return stored_; }
  // Where the block's last symbol ended, once read() got that far (0 before): a block that ends before
  // endBit is damaged.
  [[nodiscard]] uint64_t symbolsEnd() const { return symbolsEnd_; }

  // After Ok: the next decoded bytes into out (up to cap), their count; 0 when the block is done, -1 when its
  // run lengths are damaged. crcMatches() once it returned 0.
  [[nodiscard]] long produce(uint8_t *out, size_t cap);
  [[nodiscard]] bool crcMatches() const { return ~crc_ == stored_; }

 private:
  struct Tables;
  std::unique_ptr<Tables> t_;
  std::unique_ptr<uint8_t[]> bwt_;     // the block's bytes as the BWT left them
  std::unique_ptr<uint8_t[]> follow_;  // the inverse BWT's next positions
  size_t capacity_ = 0;
  uint32_t stored_ = 0;
  uint64_t symbolsEnd_ = 0;
  uint32_t crc_ = 0;
  // Output state: the walk through follow_, and what RLE1 still owes.
  uint32_t tPos_ = 0;
  uint32_t left_ = 0;   // bytes of the walk not yet taken
  int last_ = -1;       // the byte of the current run, -1 after a run length
  int run_ = 0;
  uint32_t owed_ = 0;   // copies of owedByte_ still to write
  uint8_t owedByte_ = 0;
  uint32_t chunkAt_ = 0, chunkSize_ = 0;  // in Tables::chunk
};

}  // namespace zt::codecs
