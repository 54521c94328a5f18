// Hand-written around liblzma's block decoder because liblzma's threaded decoder holds every block's whole
// output in memory (24 MiB a thread for xz -6), which keeps it to two threads within our memory bound: the
// blocks of an xz file written in independent blocks (xz -T, pixz, 7-Zip) are found through the file's own
// index and decoded side by side, each checked by its own check and against the index.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libraries/codecs/byte_stream.h"
#include "libraries/kit/stream_decoders.h"

namespace zt::kit {

struct XzBlock {
  uint64_t fileOffset = 0;  // where its header starts in the file
  uint64_t totalSize = 0;   // header, data, padding and check
  uint64_t unpaddedSize = 0;
  uint64_t uncompressedOffset = 0;  // in the whole decoded file
  uint64_t uncompressedSize = 0;
  lzma_check check = LZMA_CHECK_NONE;  // of its stream
};

struct XzLayout {
  std::vector<XzBlock> blocks;
  uint64_t uncompressedSize = 0;
  uint64_t decoderMemory = 0;  // what the hungriest block's decoder needs
  uint64_t largestBlock = 0;   // the largest block's decoded size
};

// The blocks of a regular xz file, every stream of it, from its index; nullopt when the file's index or a
// block header cannot be read, a block uses a check liblzma cannot verify, or there are more blocks than
// kMaxXzBlocks: the sequential decoder then reads the file and says what is wrong with it.
inline constexpr uint64_t kMaxXzBlocks = 1 << 17;
[[nodiscard]] std::optional<XzLayout> ReadXzLayout(codecs::RandomSource &file);

// One thread's decoder, kept from block to block (its dictionary is the bulk of its memory).
class XzBlockDecoder {
 public:
  XzBlockDecoder();
  ~XzBlockDecoder();
  XzBlockDecoder(const XzBlockDecoder &) = delete;
  XzBlockDecoder &operator=(const XzBlockDecoder &) = delete;

  // Decodes one block into sink in order (sink answers false to stop): "" when it was whole, its check sound
  // and its sizes those of the index, else why not ("xz data damaged", ...; "" too when sink stopped it).
  using Sink = std::function<bool(const uint8_t *, size_t)>;
  [[nodiscard]] std::string decode(codecs::RandomSource &file, const XzBlock &block, const Sink &sink);

 private:
  lzma_stream m_strm = LZMA_STREAM_INIT;
  std::vector<uint8_t> m_in, m_out;
};

// How a file is read in order within our memory bound: so many decoders side by side, and so many bytes of
// the blocks after the one being read held in memory ahead of their turn. Fewer than two decoders: the
// sequential decoder is as fast.
struct XzPlan {
  unsigned decoders = 1;
  uint64_t heldAhead = 0;
};
[[nodiscard]] XzPlan PlanXzStream(const XzLayout &layout, unsigned threads = 0);

// The decoded file in order: the block being read streams, the blocks after it are decoded ahead into memory
// within the plan's bound, each ahead block's output held until its turn.
[[nodiscard]] std::unique_ptr<DecodedStream> OpenXzBlockStream(std::unique_ptr<codecs::RandomSource> file,
                                                               const XzLayout &layout, const XzPlan &plan);

}  // namespace zt::kit
