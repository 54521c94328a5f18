#include "libraries/kit/stream_decoders.h"

#include <isa-l/igzip_lib.h>
#include <lzma.h>
// ZSTD_getFrameHeader is in the part of zstd.h kept for static linking; libzstd exports it.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "libraries/codecs/bzip2_parallel.h"
#include "libraries/codecs/file_stream.h"
#include "libraries/codecs/le_bytes.h"
#include "libraries/codecs/zstd_block.h"
#include "libraries/kit/xz_blocks.h"

namespace zt::kit {
namespace {

constexpr size_t kPieceSize = 1 << 20;
constexpr size_t kPiecesAhead = 4;  // decoded and not yet read
constexpr size_t kInputSize = 256 * 1024;
// What liblzma's threaded decoder may take before it decodes on fewer threads (each thread holds a whole
// block, 24 MiB for xz -6).
constexpr uint64_t kXzThreadingMemory = 88ull << 20;

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Pieces of output from one decoding thread to one reader, a bounded number at a time.
class PieceQueue {
 public:
  // The producer's next empty piece; empty when the reader has gone.
  std::vector<uint8_t> take() {
    std::unique_lock lock(m_mu);
    m_room.wait(lock, [&] { return m_closed || m_full.size() < kPiecesAhead; });
    if (m_closed) return {};
    if (!m_spare.empty()) {
      std::vector<uint8_t> p = std::move(m_spare.back());
      m_spare.pop_back();
      p.resize(kPieceSize);
      return p;
    }
    return std::vector<uint8_t>(kPieceSize);
  }
  // False when the reader has gone.
  bool push(std::vector<uint8_t> &&piece) {
    std::lock_guard lock(m_mu);
    if (m_closed) return false;
    m_full.push_back(std::move(piece));
    m_ready.notify_one();
    return true;
  }
  void finish(std::string error) {
    std::lock_guard lock(m_mu);
    m_done = true;
    m_error = std::move(error);
    m_ready.notify_one();
  }
  bool stopped() {
    std::lock_guard lock(m_mu);
    return m_closed;
  }
  long next(const void **data) {
    std::unique_lock lock(m_mu);
    if (!m_current.empty()) {
      m_spare.push_back(std::move(m_current));
      m_current.clear();
    }
    m_ready.wait(lock, [&] { return m_done || !m_full.empty(); });
    if (!m_full.empty()) {
      m_current = std::move(m_full.front());
      m_full.pop_front();
      m_room.notify_one();
      *data = m_current.data();
      return static_cast<long>(m_current.size());
    }
    return m_error.empty() ? 0 : -1;
  }
  void close() {
    std::lock_guard lock(m_mu);
    m_closed = true;
    m_room.notify_all();
  }
  const std::string &error() const { return m_error; }  // read once next() returned -1

 private:
  std::mutex m_mu;
  std::condition_variable m_room, m_ready;
  std::deque<std::vector<uint8_t>> m_full;
  std::vector<std::vector<uint8_t>> m_spare;
  std::vector<uint8_t> m_current;
  bool m_done = false;
  bool m_closed = false;
  std::string m_error;
};

// Where a decoder puts its bytes: one piece at a time, handed to the reader when full.
class PieceWriter {
 public:
  explicit PieceWriter(PieceQueue &queue) : m_queue(queue) {}
  // Room to decode into; nullptr when the reader has gone.
  uint8_t *space(size_t &room) {
    if (m_piece.empty()) {
      m_piece = m_queue.take();
      m_used = 0;
      if (m_piece.empty()) return nullptr;
    }
    room = m_piece.size() - m_used;
    return m_piece.data() + m_used;
  }
  // n bytes of the room were filled; false when the reader has gone.
  bool filled(size_t n) {
    m_used += n;
    if (m_used < m_piece.size()) return true;
    return flush();
  }
  bool flush() {
    if (m_used == 0) return !m_queue.stopped();
    m_piece.resize(m_used);
    m_used = 0;
    return m_queue.push(std::move(m_piece));
  }

 private:
  PieceQueue &m_queue;
  std::vector<uint8_t> m_piece;
  size_t m_used = 0;
};

// Sequential reads of the compressed file, counted for the progress figure.
class Input {
 public:
  Input(codecs::FileSource &file, std::atomic<uint64_t> &consumed) : m_file(file), m_consumed(consumed) {}
  // Keeps the unread bytes and appends more; false on a read error. eof() once nothing more came.
  bool refill(const uint8_t *&next, size_t &avail) {
    if (avail > 0 && next != m_buf.data()) std::memmove(m_buf.data(), next, avail);
    if (m_buf.size() < kInputSize) m_buf.resize(kInputSize);
    const long got = m_file.readAt(m_offset, m_buf.data() + avail, m_buf.size() - avail);
    if (got < 0) return false;
    m_offset += static_cast<uint64_t>(got);
    m_consumed = m_offset;
    if (got == 0) m_eof = true;
    next = m_buf.data();
    avail += static_cast<size_t>(got);
    return true;
  }
  [[nodiscard]] bool eof() const { return m_eof; }

 private:
  codecs::FileSource &m_file;
  std::atomic<uint64_t> &m_consumed;
  std::vector<uint8_t> m_buf;
  uint64_t m_offset = 0;
  bool m_eof = false;
};

// A decoder on a thread of its own, feeding a PieceQueue.
class ThreadedStream final : public DecodedStream {
 public:
  // decode runs on the thread: "" when the stream was whole, else why not ("" too when the reader left).
  using Decode = std::function<std::string(codecs::FileSource &, PieceWriter &, std::atomic<uint64_t> &)>;
  ThreadedStream(std::unique_ptr<codecs::FileSource> file, Decode decode) : m_file(std::move(file)) {
    m_thread = std::thread([this, decode = std::move(decode)] {
      PieceWriter out(m_queue);
      std::string error = decode(*m_file, out, m_consumed);
      if (error.empty() && !out.flush()) return;
      m_queue.finish(std::move(error));
    });
  }
  ~ThreadedStream() override {
    m_queue.close();
    m_thread.join();
  }
  long next(const void **data) override { return m_queue.next(data); }
  const std::string &error() const override { return m_queue.error(); }
  uint64_t consumed() const override { return m_consumed.load(); }

 private:
  std::unique_ptr<codecs::FileSource> m_file;
  PieceQueue m_queue;
  std::atomic<uint64_t> m_consumed{0};
  std::thread m_thread;
};

// gzip members one after another, as gzip -d reads them; bytes after a member that start no member end the
// data. ISA-L parses each header and checks each member's CRC and length.
std::string DecodeGzip(codecs::FileSource &file, PieceWriter &out, std::atomic<uint64_t> &consumed) {
  Input input(file, consumed);
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_GZIP;
  const uint8_t *next = nullptr;
  size_t avail = 0;
  bool inMember = false, sawMember = false;
  for (;;) {
    if (!inMember) {
      // Two bytes tell whether another member follows.
      if (avail < 2 && !input.eof()) {
        if (!input.refill(next, avail)) return "read error";
        continue;
      }
      if (avail == 0) return "";
      if (sawMember && (next[0] != 0x1f || (avail >= 2 && next[1] != 0x8b))) return "";
      inMember = true;
    }
    if (avail == 0) {
      if (input.eof()) return "gzip data truncated";
      if (!input.refill(next, avail)) return "read error";
      continue;
    }
    size_t room = 0;
    uint8_t *to = out.space(room);
    if (to == nullptr) return "";
    state->next_in = const_cast<uint8_t *>(next);
    state->avail_in = static_cast<uint32_t>(avail);
    state->next_out = to;
    state->avail_out = static_cast<uint32_t>(room);
    const int r = isal_inflate(state.get());
    const size_t made = room - state->avail_out;
    const bool moved = made > 0 || state->avail_in != avail;
    next = state->next_in;
    avail = state->avail_in;
    if (r < 0) return "gzip data damaged";
    if (made > 0 && !out.filled(made)) return "";
    if (state->block_state == ISAL_BLOCK_FINISH) {
      inMember = false;
      sawMember = true;
      isal_inflate_reset(state.get());
      state->crc_flag = ISAL_GZIP;
      continue;
    }
    if (!moved) {  // it needs more than is left in the buffer
      if (input.eof()) return "gzip data truncated";
      if (!input.refill(next, avail)) return "read error";
    }
  }
}

// xz streams (and their padding) one after another, as xz -d reads them; blocks on several threads when the
// stream was written in independent blocks (xz -T), within kXzThreadingMemory.
std::string DecodeXz(codecs::FileSource &file, PieceWriter &out, std::atomic<uint64_t> &consumed, unsigned threads) {
  Input input(file, consumed);
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_mt mt{};
  mt.flags = LZMA_CONCATENATED;
  mt.threads = threads;
  mt.memlimit_threading = kXzThreadingMemory;
  mt.memlimit_stop = UINT64_MAX;
  if (lzma_stream_decoder_mt(&strm, &mt) != LZMA_OK) return "xz decoder cannot start";
  std::unique_ptr<lzma_stream, void (*)(lzma_stream *)> guard(&strm, lzma_end);
  const uint8_t *next = nullptr;
  size_t avail = 0;
  for (;;) {
    if (avail == 0 && !input.eof() && !input.refill(next, avail)) return "read error";
    size_t room = 0;
    uint8_t *to = out.space(room);
    if (to == nullptr) return "";
    strm.next_in = next;
    strm.avail_in = avail;
    strm.next_out = to;
    strm.avail_out = room;
    const lzma_ret r = lzma_code(&strm, input.eof() && avail == 0 ? LZMA_FINISH : LZMA_RUN);
    next = strm.next_in;
    avail = strm.avail_in;
    const size_t made = room - strm.avail_out;
    if (made > 0 && !out.filled(made)) return "";
    if (r == LZMA_STREAM_END) return "";
    if (r == LZMA_BUF_ERROR) return "xz data truncated";
    if (r != LZMA_OK) return r == LZMA_MEM_ERROR ? "out of memory" : "xz data damaged";
  }
}

// zstd frames beside the reader: one thread reads the input and plans each block (its headers and tables,
// codecs::ZstdPlanner), workers decode the blocks' literals and sequences side by side, and one thread copies
// them in order into a ring that the reader reads in place. The frame's checksum is taken on the reader's thread.
class ZstdStream final : public DecodedStream {
 public:
  ZstdStream(std::unique_ptr<codecs::FileSource> file, unsigned workers) : m_file(std::move(file)), m_jobs(kJobs) {
    XXH64_reset(&m_hash, 0);
    m_parser = std::thread([this] {
      std::string error = parse();
      Job *j = acquireJob();
      if (j == nullptr) return;
      j->type = error.empty() ? Job::End : Job::Fail;
      j->error = std::move(error);
      pushJob();
    });
    for (unsigned i = 0; i < std::max(1u, workers); ++i) m_workers.emplace_back([this] { work(); });
    m_thread = std::thread([this] {
      std::string error = execute();
      closeJobs();  // the parser and the workers stop waiting
      std::lock_guard lock(m_mu);
      m_done = true;
      m_error = std::move(error);
      m_ready.notify_one();
    });
  }
  ~ZstdStream() override {
    {
      std::lock_guard lock(m_mu);
      m_closed = true;
      m_room.notify_all();
    }
    closeJobs();
    m_thread.join();
    m_parser.join();
    for (auto &w : m_workers) w.join();
  }
  // The checksum of each frame is taken here, on the reader's thread, while the next blocks are decoded.
  long next(const void **data) override {
    if (!m_damage.empty()) return -1;
    for (;;) {
      std::unique_lock lock(m_mu);
      m_released = m_handedEnd;  // the bytes handed out last time are read
      m_room.notify_one();
      m_ready.wait(lock, [&] { return m_done || !m_pieces.empty(); });
      if (m_pieces.empty()) return m_error.empty() ? 0 : -1;
      const Piece p = m_pieces.front();
      m_pieces.pop_front();
      if (p.frameEnd) {
        lock.unlock();
        const bool sound = !p.checked || static_cast<uint32_t>(XXH64_digest(&m_hash)) == p.checksum;
        XXH64_reset(&m_hash, 0);
        if (sound) continue;
        m_damage = "zstd data damaged";
        return -1;
      }
      m_handedEnd = p.start + p.size;
      const uint8_t *bytes = m_ring.data() + ringIndex(p.start);
      lock.unlock();
      XXH64_update(&m_hash, bytes, static_cast<size_t>(p.size));
      *data = bytes;
      return static_cast<long>(p.size);
    }
  }
  const std::string &error() const override { return m_damage.empty() ? m_error : m_damage; }
  uint64_t consumed() const override { return m_consumed.load(); }

 private:
  // Positions count every byte of output, plus the ring's tail wherever a block would not fit before its end.
  struct Piece {
    uint64_t start, size;
    bool frameEnd = false;  // no bytes: the frame's end, and its checksum when it has one
    bool checked = false;
    uint32_t checksum = 0;
  };
  // What the parser hands on, in order; the blocks' buffers are kept from use to use.
  struct Job {
    enum Type { Frame, Block, FrameEnd, Fail, End } type = End;
    uint64_t windowSize = 0;  // Frame
    uint64_t contentSize = ZSTD_CONTENTSIZE_UNKNOWN;
    codecs::ZstdBlock block;  // Block
    bool decoded = false;
    bool checked = false;  // FrameEnd
    uint32_t checksum = 0;
    std::string error;  // Fail
    std::atomic<uint64_t> done{0};  // the job's number plus one once a worker has been through it
  };
  static constexpr size_t kBlock = ZSTD_BLOCKSIZE_MAX;  // what one block decodes to, at most
  static constexpr uint64_t kAhead = kPieceSize * kPiecesAhead;
  static constexpr size_t kJobs = 16;  // about 1 MiB each at most

  size_t ringIndex(uint64_t position) const { return static_cast<size_t>((position - m_base) % m_ring.size()); }

  // The parser's next job to fill, once the copying thread has passed it; nullptr when the jobs are closed.
  Job *acquireJob() {
    std::unique_lock lock(m_jobMu);
    m_jobRoom.wait(lock, [&] { return m_jobsClosed || m_jobBack - m_jobFront < kJobs; });
    return m_jobsClosed ? nullptr : &m_jobs[m_jobBack % kJobs];
  }
  void pushJob() {
    {
      std::lock_guard lock(m_jobMu);
      ++m_jobBack;
    }
    m_jobWork.notify_one();
  }
  void closeJobs() {
    {
      std::lock_guard lock(m_jobMu);
      m_jobsClosed = true;
    }
    m_jobRoom.notify_all();
    m_jobWork.notify_all();
    m_jobDone.notify_all();
  }
  // A worker decodes the jobs' blocks in the order it takes them.
  void work() {
    for (;;) {
      uint64_t n;
      {
        std::unique_lock lock(m_jobMu);
        m_jobWork.wait(lock, [&] { return m_jobsClosed || m_jobClaimed < m_jobBack; });
        if (m_jobsClosed) return;
        n = m_jobClaimed++;
      }
      Job &j = m_jobs[n % kJobs];
      if (j.type == Job::Block) j.decoded = codecs::ZstdDecode(j.block);
      // Sequentially consistent with the copier's flag and its look at done, so that one of the two sees the other.
      j.done.store(n + 1);
      if (m_copierWaits.load()) {
        std::lock_guard lock(m_jobMu);
        m_jobDone.notify_one();
      }
    }
  }
  // The copying thread's next job once a worker is through it; nullptr when the jobs are closed. It is most
  // often ready: the copying sets the pace.
  Job *frontJob() {
    Job &j = m_jobs[m_copied % kJobs];
    const auto ready = [&] { return j.done.load() == m_copied + 1; };
    for (int spin = 0; spin < 2000 && !ready(); ++spin) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (!ready()) {
      std::unique_lock lock(m_jobMu);
      m_copierWaits = true;
      m_jobDone.wait(lock, [&] { return m_jobsClosed || ready(); });
      m_copierWaits = false;
      if (m_jobsClosed) return nullptr;
    }
    return &j;
  }
  void popJob() {
    ++m_copied;
    {
      std::lock_guard lock(m_jobMu);
      m_jobFront = m_copied;
    }
    m_jobRoom.notify_one();
  }

  // Reads the frames and plans their blocks: "" at the input's end, else why not.
  std::string parse() {
    Input input(*m_file, m_consumed);
    codecs::ZstdPlanner planner;
    const uint8_t *next = nullptr;
    size_t avail = 0;
    // Makes the next n bytes of input contiguous: "" when they are there, else why not.
    auto need = [&](size_t n) -> std::string {
      while (avail < n) {
        if (input.eof()) return "zstd data truncated";
        if (!input.refill(next, avail)) return "read error";
      }
      return "";
    };
    auto take = [&](size_t n) {
      next += n;
      avail -= n;
    };
    for (;;) {
      if (avail == 0) {
        if (input.eof()) return "";
        if (!input.refill(next, avail)) return "read error";
        continue;
      }
      if (std::string e = need(4); !e.empty()) return e;
      if ((codecs::Le32(next) & 0xFFFFFFF0u) == 0x184D2A50u) {  // a skippable frame: its length, then bytes nobody reads
        if (std::string e = need(8); !e.empty()) return e;
        uint64_t skip = 8 + static_cast<uint64_t>(codecs::Le32(next + 4));
        while (skip > 0) {
          if (avail == 0)
            if (std::string e = need(1); !e.empty()) return e;
          const size_t n = static_cast<size_t>(std::min<uint64_t>(skip, avail));
          take(n);
          skip -= n;
        }
        continue;
      }
      ZSTD_frameHeader header{};
      size_t r = ZSTD_getFrameHeader(&header, next, avail);
      while (r > 0 && !ZSTD_isError(r)) {
        if (std::string e = need(r); !e.empty()) return e;
        r = ZSTD_getFrameHeader(&header, next, avail);
      }
      // A frame that needs a dictionary cannot be decoded without it.
      if (ZSTD_isError(r) || header.windowSize > (1ull << ZSTD_WINDOWLOG_LIMIT_DEFAULT) || header.dictID != 0)
        return "zstd data damaged";
      take(header.headerSize);
      Job *j = acquireJob();
      if (j == nullptr) return "";
      j->type = Job::Frame;
      j->windowSize = header.windowSize;
      j->contentSize = header.frameContentSize;
      pushJob();
      planner.startFrame();
      for (bool last = false; !last;) {
        if (std::string e = need(3); !e.empty()) return e;
        const uint32_t blockHeader = codecs::Le24(next);
        if (((blockHeader >> 1) & 3) == 3) return "zstd data damaged";
        take(3);
        const size_t body = codecs::ZstdBodySize(blockHeader);
        if (std::string e = need(body); !e.empty()) return e;
        j = acquireJob();
        if (j == nullptr) return "";
        j->type = Job::Block;
        if (!planner.plan(blockHeader, next, body, header.blockSizeMax, j->block)) return "zstd data damaged";
        last = j->block.last;
        take(body);
        pushJob();
      }
      j = acquireJob();
      if (j == nullptr) return "";
      j->type = Job::FrameEnd;
      j->checked = header.checksumFlag != 0;
      if (j->checked) {
        if (std::string e = need(4); !e.empty()) return e;
        j->checksum = codecs::Le32(next);
        take(4);
      }
      pushJob();
    }
  }

  // Hands out [m_published, m_written); false when the reader has gone.
  bool publishLocked() {
    if (m_closed) return false;
    if (m_written > m_published) {
      m_pieces.push_back({m_published, m_written - m_published});
      m_published = m_written;
      m_ready.notify_one();
    }
    return true;
  }
  bool publish() {
    std::lock_guard lock(m_mu);
    return publishLocked();
  }
  // Room for one block at m_written, contiguous in the ring, no byte of it unread or in the window; false when
  // the reader has gone.
  bool reserveBlock() {
    std::unique_lock lock(m_mu);
    // A piece never wraps: it ends where the ring does, or where the next block would not fit.
    if (const size_t at = ringIndex(m_written); (at == 0 && m_segment > 0) || m_ring.size() - at < kBlock) {
      if (!publishLocked()) return false;
      if (at != 0) {
        m_written += m_ring.size() - at;
        m_published = m_written;
      }
      m_gap = m_segment;  // the previous pass over the ring ends here
      m_segment = 0;
    }
    const auto fits = [&] { return m_closed || m_released + m_ring.size() >= m_written + kBlock; };
    if (!fits()) {
      if (!publishLocked()) return false;
      m_room.wait(lock, fits);
    }
    return !m_closed;
  }
  // A ring for a frame of this window: the window and two blocks (one may be lost at the ring's end) stay put
  // while the reader has up to kAhead bytes in hand. It grows only once everything handed out is read.
  bool ringFor(uint64_t windowSize) {
    const uint64_t needed = windowSize + 2 * kBlock + kAhead;
    std::unique_lock lock(m_mu);
    if (m_ring.size() >= needed) return true;
    if (!publishLocked()) return false;
    m_room.wait(lock, [&] { return m_closed || m_released == m_published; });
    if (m_closed) return false;
    m_ring = std::vector<uint8_t>();
    m_ring.resize(static_cast<size_t>(needed));
    m_base = m_written;
    m_segment = m_gap = 0;
    return true;
  }

  // Copies the decoded blocks into the ring: "" when the stream was whole, else why not ("" too when the reader
  // left).
  std::string execute() {
    uint64_t frameBytes = 0, contentSize = ZSTD_CONTENTSIZE_UNKNOWN;
    uint64_t rep[3] = {1, 4, 8};
    for (;;) {
      Job *j = frontJob();
      if (j == nullptr) return "";
      switch (j->type) {
        case Job::Frame:
          if (!ringFor(j->windowSize)) return "";
          frameBytes = 0;
          contentSize = j->contentSize;
          rep[0] = 1;
          rep[1] = 4;
          rep[2] = 8;
          break;
        case Job::Block: {
          // A frame that says how long it is is damaged as soon as it is longer.
          if (!j->decoded ||
              (contentSize != ZSTD_CONTENTSIZE_UNKNOWN && frameBytes + j->block.size > contentSize))
            return "zstd data damaged";
          if (!reserveBlock()) return "";
          // The frame's output behind the block: this pass over the ring, then the end of the previous pass
          // beyond the room this block may take.
          const size_t near = static_cast<size_t>(std::min<uint64_t>(m_segment, frameBytes));
          const size_t reserved = m_segment + kBlock;
          const size_t far = near < frameBytes && m_gap > reserved
                                 ? static_cast<size_t>(std::min<uint64_t>(m_gap - reserved, frameBytes - near))
                                 : 0;
          if (!codecs::ZstdExecute(j->block, rep, m_ring.data() + ringIndex(m_written), near, m_ring.data() + m_gap,
                                   far))
            return "zstd data damaged";
          m_written += j->block.size;
          m_segment += j->block.size;
          frameBytes += j->block.size;
          if (m_written - m_published >= kPieceSize && !publish()) return "";
          break;
        }
        case Job::FrameEnd: {
          if (contentSize != ZSTD_CONTENTSIZE_UNKNOWN && frameBytes != contentSize) return "zstd data damaged";
          std::lock_guard lock(m_mu);
          if (!publishLocked()) return "";
          m_pieces.push_back(Piece{m_written, 0, true, j->checked, j->checksum});
          m_ready.notify_one();
          break;
        }
        case Job::Fail:
          return j->error;
        case Job::End:
          publish();
          return "";
      }
      popJob();
    }
  }

  std::unique_ptr<codecs::FileSource> m_file;
  std::atomic<uint64_t> m_consumed{0};
  std::vector<uint8_t> m_ring;
  uint64_t m_base = 0;       // the position at the ring's first byte (a multiple of the ring's size away)
  uint64_t m_written = 0, m_published = 0;  // the copying thread's own
  size_t m_segment = 0;      // bytes written since the ring's first byte, on this pass
  size_t m_gap = 0;          // where the previous pass ended
  std::mutex m_mu;
  std::condition_variable m_room, m_ready;
  std::deque<Piece> m_pieces;
  uint64_t m_handedEnd = 0, m_released = 0;
  bool m_done = false, m_closed = false;
  std::string m_error;
  XXH64_state_t m_hash{};    // the reader's, of the frame so far
  std::string m_damage;      // the reader's: a frame whose checksum is wrong
  // The jobs, numbered in order: pushed by the parser, claimed by the workers, copied by the copying thread.
  std::vector<Job> m_jobs;
  std::mutex m_jobMu;
  std::condition_variable m_jobRoom, m_jobWork, m_jobDone;
  uint64_t m_jobBack = 0, m_jobClaimed = 0, m_jobFront = 0;
  uint64_t m_copied = 0;  // the copying thread's own m_jobFront
  std::atomic<bool> m_copierWaits{false};
  bool m_jobsClosed = false;
  std::thread m_parser, m_thread;
  std::vector<std::thread> m_workers;
};

// The bzip2 reader runs its own threads; it is read here directly.
class Bzip2Stream final : public DecodedStream {
 public:
  Bzip2Stream(std::unique_ptr<codecs::FileSource> file, unsigned threads)
      : m_file(std::move(file)), m_reader(*m_file, threads) {}
  long next(const void **data) override {
    const uint8_t *p = nullptr;
    const long n = m_reader.next(&p);
    if (n < 0) m_error = codecs::Bzip2StatusText(m_reader.status());
    *data = p;
    return n;
  }
  const std::string &error() const override { return m_error; }
  uint64_t consumed() const override { return m_reader.position(); }

 private:
  std::unique_ptr<codecs::FileSource> m_file;
  codecs::Bzip2ParallelReader m_reader;
  std::string m_error;
};

}  // namespace

StreamKind DetectStream(const uint8_t *head, size_t size) {
  if (size >= 2 && head[0] == 0x1f && head[1] == 0x8b) return StreamKind::Gzip;
  if (codecs::LooksLikeBzip2(head, size)) return StreamKind::Bzip2;
  if (size >= 7 && std::memcmp(head, "\xFD" "7zXZ\0", 6) == 0 && head[6] == 0) return StreamKind::Xz;
  if (size >= 4) {
    const uint32_t magic = codecs::Le32(head);
    if (magic == 0xFD2FB528u || (magic & 0xFFFFFFF0u) == 0x184D2A50u) return StreamKind::Zstd;
  }
  return StreamKind::None;
}

std::unique_ptr<DecodedStream> OpenDecodedStream(StreamKind kind, const std::string &path, unsigned threads) {
  auto file = std::make_unique<codecs::FileSource>();
  if (kind == StreamKind::None || !file->open(path)) return nullptr;
  if (threads == 0) threads = Cores();
  switch (kind) {
    case StreamKind::Gzip:
      return std::make_unique<ThreadedStream>(std::move(file), DecodeGzip);
    case StreamKind::Bzip2:
      return std::make_unique<Bzip2Stream>(std::move(file), std::min(threads, codecs::Bzip2ParallelReader::kMaxThreads));
    case StreamKind::Xz:
      // Written in independent blocks: decoded side by side, as far as their output fits in memory.
      if (const std::optional<XzLayout> layout = ReadXzLayout(*file)) {
        const XzPlan plan = PlanXzStream(*layout, threads);
        if (plan.decoders >= 2) return OpenXzBlockStream(std::move(file), *layout, plan);
      }
      return std::make_unique<ThreadedStream>(
          std::move(file), [threads](codecs::FileSource &f, PieceWriter &o, std::atomic<uint64_t> &c) {
            return DecodeXz(f, o, c, threads);
          });
    case StreamKind::Zstd:
      // The reading and the copying threads, and workers for the rest of the processors (a few keep pace).
      return std::make_unique<ZstdStream>(std::move(file), std::clamp(threads, 3u, 6u) - 2);
    case StreamKind::None:
      break;
  }
  return nullptr;
}

}  // namespace zt::kit
