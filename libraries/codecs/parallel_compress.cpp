#include "libraries/codecs/parallel_compress.h"

#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <stdexcept>

#include "libraries/codecs/bzip2_encode.h"
#include "libraries/codecs/crc32.h"

namespace zt::codecs {
namespace {

// libdeflate's compressors are not shared between threads: one per worker and level, kept for the
// thread's life (allocating one costs more than compressing a small file).
libdeflate_compressor *Compressor(int level) {
  struct Holder {
    std::array<libdeflate_compressor *, 13> c{};
    ~Holder() {
      for (auto *p : c)
        if (p) libdeflate_free_compressor(p);
    }
  };
  thread_local Holder holder;
  if (level < 0 || level > 12) level = 6;
  auto &c = holder.c[static_cast<size_t>(level)];
  if (!c) c = libdeflate_alloc_compressor(level);
  if (!c) throw std::bad_alloc();
  return c;
}

constexpr size_t kGzipChunk = 1u << 20;

}  // namespace

CompressedPiece DeflateWhole(std::vector<uint8_t> input, int level) {
  CompressedPiece piece;
  piece.inputSize = input.size();
  piece.crc = Crc32(0, input.data(), input.size());
  if (!input.empty()) {
    libdeflate_compressor *c = Compressor(level);
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, input.size()));
    size_t n = libdeflate_deflate_compress(c, input.data(), input.size(), out.data(), out.size());
    if (n > 0 && n < input.size()) {
      out.resize(n);
      piece.bytes = std::move(out);
      return piece;
    }
  }
  piece.stored = true;
  piece.bytes = std::move(input);
  return piece;
}

std::vector<uint8_t> DeflateStream(const uint8_t *data, size_t size, int level) {
  libdeflate_compressor *c = Compressor(level);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, size));
  size_t n = libdeflate_deflate_compress(c, data, size, out.data(), out.size());
  if (n == 0) throw std::runtime_error("deflate failed");
  out.resize(n);
  return out;
}

CompressedPiece DeflatePart(const uint8_t *history, size_t historySize, const uint8_t *data, size_t size,
                            bool last, int level) {
  CompressedPiece piece;
  piece.inputSize = size;
  piece.crc = Crc32(0, data, size);
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  if (historySize > 32768) {
    history += historySize - 32768;
    historySize = 32768;
  }
  if (historySize > 0) deflateSetDictionary(&z, history, static_cast<uInt>(historySize));
  piece.bytes.resize(deflateBound(&z, size) + 16);
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = piece.bytes.data();
  z.avail_out = static_cast<uInt>(piece.bytes.size());
  int r = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  bool ok = last ? r == Z_STREAM_END : (r == Z_OK && z.avail_in == 0);
  piece.bytes.resize(piece.bytes.size() - z.avail_out);
  deflateEnd(&z);
  if (!ok) throw std::runtime_error("deflate failed");
  return piece;
}

std::vector<uint8_t> GzipMember(const uint8_t *data, size_t size, int level) {
  libdeflate_compressor *c = Compressor(level);
  std::vector<uint8_t> out(libdeflate_gzip_compress_bound(c, size));
  size_t n = libdeflate_gzip_compress(c, data, size, out.data(), out.size());
  if (n == 0) throw std::runtime_error("gzip failed");
  out.resize(n);
  return out;
}

ParallelStreamSink::ParallelStreamSink(StreamFormat format, ByteSink &out, std::function<bool()> tick,
                                       unsigned threads)
    : m_format(format),
      m_out(out),
      m_tick(std::move(tick)),
      m_chunkSize(kGzipChunk),
      // Two pieces a worker keep every worker busy while the oldest piece is still being compressed; with
      // the bzip2 encoder's 7.2 MB of arrays a worker (8 bytes a block byte) that stays under 200 MB in all.
      m_pool(std::make_unique<OrderedPool<std::vector<uint8_t>>>(threads, 2 * threads + 2)) {
  if (format == StreamFormat::Gzip) m_chunk.reserve(m_chunkSize);
}

ParallelStreamSink::~ParallelStreamSink() = default;

bool ParallelStreamSink::submitChunk() {
  const bool gzip = m_format == StreamFormat::Gzip;
  auto input = std::make_shared<std::vector<uint8_t>>(gzip ? std::move(m_chunk) : m_bzip2.take());
  if (gzip) {
    m_chunk = {};
    m_chunk.reserve(m_chunkSize);
  }
  m_anySubmitted = true;
  bool ok = m_pool->submit(
      [input, gzip] {
        return gzip ? GzipMember(input->data(), input->size(), 6) : Bzip2BlockStream(input->data(), input->size());
      },
      [this](std::vector<uint8_t> &member) { return m_out.write(member.data(), member.size()); }, m_tick);
  if (!ok) m_failed = true;
  return ok;
}

bool ParallelStreamSink::write(const uint8_t *data, size_t n) {
  if (m_failed) return false;
  if (m_format == StreamFormat::Bzip2) {
    // The block's limit counts the bytes after bzip2's first run-length stage, so the blocks are cut here.
    while (n > 0) {
      const size_t took = m_bzip2.add(data, n);
      data += took;
      n -= took;
      if (m_bzip2.full() && !submitChunk()) return false;
    }
    return true;
  }
  while (n > 0) {
    size_t take = std::min(n, m_chunkSize - m_chunk.size());
    m_chunk.insert(m_chunk.end(), data, data + take);
    data += take;
    n -= take;
    if (m_chunk.size() == m_chunkSize && !submitChunk()) return false;
  }
  return true;
}

bool ParallelStreamSink::finish() {
  if (m_failed) return false;
  const bool rest = m_format == StreamFormat::Gzip ? !m_chunk.empty() : !m_bzip2.empty();
  if ((rest || !m_anySubmitted) && !submitChunk()) return false;
  bool ok = m_pool->drain([this](std::vector<uint8_t> &member) { return m_out.write(member.data(), member.size()); },
                          m_tick);
  if (!ok) m_failed = true;
  return ok;
}

}  // namespace zt::codecs
