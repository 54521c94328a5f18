#include "libraries/kit/xz_blocks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zt::kit {
namespace {

constexpr size_t kInput = 256 * 1024;
constexpr size_t kOutput = 256 * 1024;
constexpr size_t kPiece = 1 << 20;
constexpr size_t kPiecesAhead = 4;  // of the block being read, decoded and not yet read
constexpr size_t kBlocksInFlight = 64;  // taken by decoders and not yet read through (empty blocks hold no piece)
constexpr uint32_t kMaxHeader = 1024;
// What the decoders and the data decoded ahead may take together while a file is read in order (the walk,
// its pool and the process itself take the rest of the 128 MiB).
constexpr uint64_t kStreamMemory = 88ull << 20;

constexpr const char *kDamaged = "xz data damaged";

struct Filters {
  lzma_filter list[LZMA_FILTERS_MAX + 1];
  Filters() {
    for (auto &f : list) f = {LZMA_VLI_UNKNOWN, nullptr};
  }
  ~Filters() { lzma_filters_free(list, nullptr); }
};

// The block's header, decoded into block (its filters into filters); false when it does not hold together
// with the index.
bool ReadBlockHeader(codecs::RandomSource &file, const XzBlock &entry, lzma_block &block, Filters &filters) {
  uint8_t header[kMaxHeader];
  if (file.readAt(entry.fileOffset, header, 1) != 1 || header[0] == 0) return false;
  block = lzma_block{};
  block.version = 1;
  block.check = entry.check;
  block.filters = filters.list;
  block.header_size = lzma_block_header_size_decode(header[0]);
  if (block.header_size > entry.totalSize ||
      file.readAt(entry.fileOffset, header, block.header_size) != static_cast<long>(block.header_size))
    return false;
  if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) return false;
  if (lzma_block_compressed_size(&block, entry.unpaddedSize) != LZMA_OK) return false;
  return block.uncompressed_size == LZMA_VLI_UNKNOWN || block.uncompressed_size == entry.uncompressedSize;
}

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

std::optional<XzLayout> ReadXzLayout(codecs::RandomSource &file) {
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_index *index = nullptr;
  // Within what the index of kMaxXzBlocks blocks takes (in a few streams): a larger one is read sequentially.
  if (lzma_file_info_decoder(&strm, &index, lzma_index_memusage(64, kMaxXzBlocks), file.size()) != LZMA_OK)
    return std::nullopt;
  std::vector<uint8_t> in(64 * 1024);
  uint64_t at = 0;
  lzma_ret r = LZMA_OK;
  while (r == LZMA_OK || r == LZMA_SEEK_NEEDED) {
    if (r == LZMA_SEEK_NEEDED) {
      at = strm.seek_pos;
      strm.avail_in = 0;
    }
    if (strm.avail_in == 0) {
      const long got = file.readAt(at, in.data(), in.size());
      if (got < 0) break;
      at += static_cast<uint64_t>(got);
      strm.next_in = in.data();
      strm.avail_in = static_cast<size_t>(got);
    }
    r = lzma_code(&strm, strm.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
  }
  lzma_end(&strm);
  if (r != LZMA_STREAM_END || index == nullptr || lzma_index_block_count(index) > kMaxXzBlocks) {
    if (index != nullptr) lzma_index_end(index, nullptr);
    return std::nullopt;
  }
  XzLayout layout;
  layout.uncompressedSize = lzma_index_uncompressed_size(index);
  lzma_index_iter iter;
  lzma_index_iter_init(&iter, index);
  bool sound = true;
  while (sound && !lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK)) {
    XzBlock b;
    b.fileOffset = iter.block.compressed_file_offset;
    b.totalSize = iter.block.total_size;
    b.unpaddedSize = iter.block.unpadded_size;
    b.uncompressedOffset = iter.block.uncompressed_file_offset;
    b.uncompressedSize = iter.block.uncompressed_size;
    b.check = iter.stream.flags->check;
    lzma_block block;
    Filters filters;
    sound = lzma_check_is_supported(b.check) && ReadBlockHeader(file, b, block, filters);
    if (!sound) break;
    layout.decoderMemory = std::max(layout.decoderMemory, lzma_raw_decoder_memusage(filters.list));
    layout.largestBlock = std::max(layout.largestBlock, b.uncompressedSize);
    layout.blocks.push_back(b);
  }
  lzma_index_end(index, nullptr);
  if (!sound) return std::nullopt;
  return layout;
}

XzBlockDecoder::XzBlockDecoder() : m_in(kInput), m_out(kOutput) {}

XzBlockDecoder::~XzBlockDecoder() { lzma_end(&m_strm); }

std::string XzBlockDecoder::decode(codecs::RandomSource &file, const XzBlock &entry, const Sink &sink) {
  lzma_block block;
  {
    Filters filters;
    if (!ReadBlockHeader(file, entry, block, filters)) return kDamaged;
    const lzma_ret r = lzma_block_decoder(&m_strm, &block);
    if (r != LZMA_OK) return r == LZMA_MEM_ERROR ? "out of memory" : kDamaged;
  }
  uint64_t at = entry.fileOffset + block.header_size;
  const uint64_t end = entry.fileOffset + entry.totalSize;
  uint64_t made = 0;
  m_strm.avail_in = 0;
  for (;;) {
    if (m_strm.avail_in == 0 && at < end) {
      const long got = file.readAt(at, m_in.data(), static_cast<size_t>(std::min<uint64_t>(kInput, end - at)));
      if (got <= 0) return got < 0 ? "read error" : "xz data truncated";
      at += static_cast<uint64_t>(got);
      m_strm.next_in = m_in.data();
      m_strm.avail_in = static_cast<size_t>(got);
    }
    m_strm.next_out = m_out.data();
    m_strm.avail_out = m_out.size();
    const lzma_ret r = lzma_code(&m_strm, at == end ? LZMA_FINISH : LZMA_RUN);
    const size_t n = m_out.size() - m_strm.avail_out;
    made += n;
    if (n > 0 && !sink(m_out.data(), n)) return "";
    if (r == LZMA_STREAM_END) break;
    if (r == LZMA_BUF_ERROR) return kDamaged;  // the index gave it fewer bytes than it needs
    if (r != LZMA_OK) return r == LZMA_MEM_ERROR ? "out of memory" : kDamaged;
  }
  // The block ended where the index says, with the index's size.
  if (m_strm.avail_in != 0 || at != end || made != entry.uncompressedSize) return kDamaged;
  return "";
}

XzPlan PlanXzStream(const XzLayout &layout, unsigned threads) {
  if (threads == 0) threads = Cores();
  XzPlan best;
  if (layout.blocks.size() < 2 || layout.largestBlock == 0) return best;
  // d decoders read about min(d, 1 + held / block) blocks in the time of one: each decoder beyond the first is
  // worth a block only as far as the memory left holds that block's output until its turn.
  double bestSpeed = 1;
  for (unsigned d = 2; d <= std::min<size_t>(threads, layout.blocks.size()); ++d) {
    // Each decoder's dictionary, buffers and piece being filled; the block being read's pieces and the reader's.
    const uint64_t fixed = d * (layout.decoderMemory + kInput + kOutput + kPiece) + (kPiecesAhead + 1) * kPiece;
    if (fixed >= kStreamMemory) break;
    const uint64_t held = kStreamMemory - fixed;
    const double speed = std::min<double>(d, 1.0 + static_cast<double>(held) / static_cast<double>(layout.largestBlock));
    if (speed > bestSpeed + 0.05) {
      bestSpeed = speed;
      best = {d, held};
    }
  }
  return best;
}

namespace {

// Decoders take the blocks in order; each block's output waits in pieces until the reader gets to it. The block
// being read streams (a few pieces ahead); the blocks after it hold what they decoded, all of them together at
// most m_heldBound, and wait for room beyond that (the block being read never waits for them).
class XzBlockStream final : public DecodedStream {
 public:
  XzBlockStream(std::unique_ptr<codecs::RandomSource> file, const XzLayout &layout, unsigned decoders,
                uint64_t heldBound)
      : m_file(std::move(file)), m_layout(layout), m_heldBound(heldBound) {
    for (unsigned i = 0; i < decoders; ++i) m_threads.emplace_back([this] { work(); });
  }
  ~XzBlockStream() override {
    {
      std::lock_guard lock(m_mu);
      m_closed = true;
    }
    m_changed.notify_all();
    for (auto &t : m_threads) t.join();
  }

  long next(const void **data) override {
    std::unique_lock lock(m_mu);
    if (!m_current.empty()) {
      m_held -= m_current.size();
      m_spare.push_back(std::move(m_current));
      m_current = {};
      m_changed.notify_all();
    }
    for (;;) {
      if (m_head == m_layout.blocks.size()) return 0;
      if (m_flight.empty()) {  // no decoder has taken it yet
        m_readerWaits = true;
        m_changed.wait(lock);
        m_readerWaits = false;
        continue;
      }
      Block &b = m_flight.front();
      if (!b.pieces.empty()) {
        m_current = std::move(b.pieces.front());
        b.pieces.pop_front();
        m_read += m_current.size();
        *data = m_current.data();
        m_changed.notify_all();
        return static_cast<long>(m_current.size());
      }
      if (b.done) {
        if (!b.error.empty()) {
          m_error = b.error;
          m_closed = true;  // nothing after damage is read
          m_changed.notify_all();
          return -1;
        }
        m_flight.pop_front();
        ++m_head;
        m_read = 0;
        m_changed.notify_all();
        continue;
      }
      m_readerWaits = true;
      m_changed.wait(lock);
      m_readerWaits = false;
    }
  }
  const std::string &error() const override { return m_error; }
  uint64_t consumed() const override {
    std::lock_guard lock(m_mu);
    if (m_head >= m_layout.blocks.size()) return m_file->size();
    const XzBlock &b = m_layout.blocks[m_head];
    // In proportion within the block (a product of two sizes could overflow).
    return b.fileOffset + (b.uncompressedSize ? static_cast<uint64_t>(static_cast<double>(b.totalSize) *
                                                                      static_cast<double>(m_read) /
                                                                      static_cast<double>(b.uncompressedSize))
                                              : 0);
  }

 private:
  struct Block {
    std::deque<std::vector<uint8_t>> pieces;
    bool done = false;
    std::string error;
  };

  void work() {
    XzBlockDecoder decoder;
    for (;;) {
      size_t k;
      {
        std::unique_lock lock(m_mu);
        m_changed.wait(lock, [&] {
          return m_closed || m_next == m_layout.blocks.size() || m_next - m_head < kBlocksInFlight;
        });
        if (m_closed || m_next == m_layout.blocks.size()) return;
        k = m_next++;
        m_flight.emplace_back();
      }
      std::vector<uint8_t> piece;
      auto hand = [&](bool last) {
        std::unique_lock lock(m_mu);
        m_changed.wait(lock, [&] {
          if (m_closed) return true;
          if (k == m_head) return block(k).pieces.size() < kPiecesAhead;
          return m_held + piece.size() <= m_heldBound;
        });
        if (m_closed) return false;
        if (!piece.empty()) {
          m_held += piece.size();
          block(k).pieces.push_back(std::move(piece));
        }
        if (last) block(k).done = true;
        piece = {};
        if (!m_spare.empty()) {
          piece = std::move(m_spare.back());
          m_spare.pop_back();
        }
        piece.clear();
        piece.reserve(kPiece);
        if (m_readerWaits) m_changed.notify_all();
        return true;
      };
      piece.reserve(kPiece);
      const std::string error = decoder.decode(*m_file, m_layout.blocks[k], [&](const uint8_t *p, size_t n) {
        while (n > 0) {
          const size_t take = std::min(n, kPiece - piece.size());
          piece.insert(piece.end(), p, p + take);
          p += take;
          n -= take;
          if (piece.size() == kPiece && !hand(false)) return false;
        }
        return true;
      });
      {
        std::lock_guard lock(m_mu);
        if (m_closed) return;
        block(k).error = error;
      }
      if (!hand(true)) return;
    }
  }

  std::unique_ptr<codecs::RandomSource> m_file;
  const XzLayout m_layout;
  mutable std::mutex m_mu;
  std::condition_variable m_changed;
  std::deque<Block> m_flight;  // the blocks from m_head that decoders have taken
  Block &block(size_t k) { return m_flight[k - m_head]; }
  size_t m_next = 0;  // the next block a decoder takes
  size_t m_head = 0;  // the block being read
  uint64_t m_read = 0;  // of the block being read
  uint64_t m_held = 0;  // in pieces not yet read, of every block
  const uint64_t m_heldBound;
  bool m_closed = false;
  bool m_readerWaits = false;
  std::vector<uint8_t> m_current;
  // Pieces read, kept for the decoders to fill again: never more than were held at once, and the allocator is not
  // left to spread them over its per-thread arenas.
  std::vector<std::vector<uint8_t>> m_spare;
  std::string m_error;
  std::vector<std::thread> m_threads;
};

}  // namespace

std::unique_ptr<DecodedStream> OpenXzBlockStream(std::unique_ptr<codecs::RandomSource> file, const XzLayout &layout,
                                                 const XzPlan &plan) {
  return std::make_unique<XzBlockStream>(std::move(file), layout, std::max(1u, plan.decoders), plan.heldAhead);
}

}  // namespace zt::kit
