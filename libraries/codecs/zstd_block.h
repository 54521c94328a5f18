// Hand-written: libzstd decodes a frame's blocks one after another on one thread, each block's entropy and then
// its matches. Here each block is planned in order (its headers and tables, which later blocks may repeat), then
// its literals and sequences are decoded on any thread (no block needs another's output for that), then its
// matches are copied in order. It accepts and refuses what libzstd 1.5's portable code does, which its fuzz
// harness checks; the frame layer stays with the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zt::codecs {

struct ZstdSequence {
  uint32_t literals;  // literal bytes before the match
  uint32_t match;     // the match's length
  uint64_t offset;    // as the stream codes it: 1 to 3 a repeated offset, else the distance plus 3
};

struct ZstdSeqCell {
  uint16_t next;  // the next state's base
  uint8_t bits;   // bits read for the next state
  uint8_t extra;  // value bits after the code
  uint32_t base;  // the code's base value
};
struct ZstdSeqTable {
  unsigned log = 0;
  std::array<ZstdSeqCell, 512> cells{};
};

// One block: planned in order (ZstdPlanner), decoded anywhere (ZstdDecode), copied in order (ZstdExecute).
struct ZstdBlock {
  enum class Kind : uint8_t { Raw, Rle, Compressed };
  static constexpr size_t kSlack = 32;  // readable bytes beyond the body and the literals

  Kind kind = Kind::Raw;
  bool last = false;
  uint32_t blockSizeMax = 0;
  uint32_t size = 0;  // what it decodes to (a compressed block's once decoded)
  uint8_t rle = 0;
  std::vector<uint8_t> body;  // its bytes after the header, kSlack more allocated
  // A compressed block's plan: where its literals and sequences are in body, with the tables they need.
  uint8_t literalType = 0;  // 0 raw, 1 a run, 2 Huffman-coded
  bool singleStream = false;
  uint32_t literalStart = 0, literalBytes = 0, literalCount = 0;
  unsigned huffmanLog = 0;
  std::array<uint16_t, 1 << 12> huffman{};  // per code of huffmanLog bits: its length << 8 | its symbol
  uint32_t sequenceStart = 0, sequenceBytes = 0, sequenceCount = 0;
  ZstdSeqTable tables[3];  // literal lengths, offsets, match lengths
  // Decoded.
  std::vector<uint8_t> literals;  // kSlack more allocated
  std::vector<ZstdSequence> sequences;
};

// The bytes of a block's body after its 3-byte header (1 for a run).
[[nodiscard]] inline size_t ZstdBodySize(uint32_t header) { return ((header >> 1) & 3) == 1 ? 1 : header >> 3; }

// The tables a frame's blocks carry from one to the next.
class ZstdPlanner {
 public:
  ZstdPlanner();
  ~ZstdPlanner();
  ZstdPlanner(const ZstdPlanner &) = delete;
  ZstdPlanner &operator=(const ZstdPlanner &) = delete;

  void startFrame();
  // The block of this 3-byte header and this body (copied into out), within the frame's largest block: false
  // when its headers are damaged.
  [[nodiscard]] bool plan(uint32_t header, const uint8_t *body, size_t bodySize, size_t blockSizeMax, ZstdBlock &out);

  struct Tables;

 private:
  std::unique_ptr<Tables> m_t;
};

// A planned compressed block's literals and sequences (and its size): false when they are damaged. Four literal
// streams must each end exactly where the next begins, as libzstd's portable code checks;
// its fast loop (on processors with BMI2) takes streams that stop short or run on into the one before, and
// exactLiteralStreams false takes them as it does, for comparing the two.
[[nodiscard]] bool ZstdDecode(ZstdBlock &block, bool exactLiteralStreams = true);

// Writes the decoded block at dst, which has room for block.size bytes, resolving repeated offsets with rep (the
// frame's, from block to block; 1, 4, 8 as it starts). The output before it: the `near` bytes right before dst,
// then `far` bytes ending at farEnd (the older part of a ring). False when a match reaches further back.
[[nodiscard]] bool ZstdExecute(const ZstdBlock &block, uint64_t (&rep)[3], uint8_t *dst, size_t near,
                               const uint8_t *farEnd, size_t far);

}  // namespace zt::codecs
