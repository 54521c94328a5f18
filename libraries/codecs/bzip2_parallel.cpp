#include "libraries/codecs/bzip2_parallel.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "libraries/codecs/bzip2_block.h"

namespace zt::codecs {
namespace {

constexpr uint64_t kBlockMark = 0x314159265359ull;
constexpr uint64_t kEndMark = 0x177245385090ull;
// No block's coded bits are longer (about 20 bits for each of at most 900 001 symbols, plus its tables): a
// range that grew past it while looking for the block's true end is damage.
constexpr uint64_t kMaxBlockBits = 24'000'000;
constexpr size_t kPieceSize = 256 * 1024;
// Output a block may hold before its turn (the block being read may hold twice as much).
constexpr size_t kAheadLimit = 1 << 20;
constexpr size_t kScanWindow = 1 << 20;
constexpr size_t kWindowsAhead = 4;  // scanned and not yet taken: about ten blocks
// Blocks given to the workers beyond one each, so that a block slower than the rest does not leave them idle
// (each holds at most kAheadLimit of output once decoded).
constexpr size_t kJobsAhead = 8;

// The 32 bits of a mark that lie in bytes 1..4 of the seven bytes it touches when it starts at bit `shift`
// of byte 0: the same four whole bytes for every placement, so one 32-bit load per byte finds candidates.
struct MarkKeys {
  std::array<uint32_t, 16> key{};
  std::array<uint64_t, 1024> filter{};  // a bit per value of a key's top 16 bits
  MarkKeys() {
    for (int kind = 0; kind < 2; ++kind) {
      const uint64_t mark = kind == 0 ? kBlockMark : kEndMark;
      for (int shift = 0; shift < 8; ++shift) {
        const uint64_t window = mark << (8 - shift);  // 56 bits, the mark at bits shift..shift+47
        const auto k = static_cast<uint32_t>((window >> 16) & 0xFFFFFFFFu);
        key[kind * 8 + shift] = k;
        filter[k >> 22] |= 1ull << ((k >> 16) & 63);
      }
    }
  }
};
const MarkKeys kKeys;

uint32_t Be32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The n (<= 57) bits starting at `bit`; false when they are not all inside data.
bool BitsAt(const uint8_t *data, size_t size, uint64_t bit, unsigned n, uint64_t &value) {
  const uint64_t byte = bit >> 3;
  const unsigned shift = bit & 7;
  const unsigned bytes = (shift + n + 7) / 8;
  if (byte + bytes > size) return false;
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = v << 8 | data[byte + i];
  v >>= bytes * 8 - shift - n;
  value = v & ((n == 64 ? 0 : (1ull << n)) - 1);
  return true;
}

// Writes n bits of value at `bit` of p (the top bit of each byte first), bytes past the last one cleared
// as they are begun.
void PutBits(uint8_t *p, uint64_t &bit, uint64_t value, unsigned n) {
  while (n > 0) {
    const unsigned used = bit & 7;
    const unsigned room = 8 - used;
    const unsigned take = std::min(room, n);
    uint8_t &b = p[bit >> 3];
    if (used == 0) b = 0;
    b |= static_cast<uint8_t>(((value >> (n - take)) & ((1u << take) - 1)) << (room - take));
    bit += take;
    n -= take;
  }
}

// What a thread keeps from one block to the next: the block's bits, the decoder's tables (3.2 MB for a
// level-9 block), and for randomised blocks the one-block stream given to libbz2 and libbz2's tables.
// Allocated once per thread, not once per block: a fresh table per block costs page faults, and blocks freed
// on many threads leave the allocator holding far more than is in use.
struct DecodeBuffers {
  std::vector<uint8_t> in;
  Bzip2BlockDecoder block;
  std::vector<std::pair<void *, size_t>> live, spare;  // libbz2's allocations: in use, kept for reuse
  DecodeBuffers() = default;
  DecodeBuffers(const DecodeBuffers &) = delete;
  DecodeBuffers &operator=(const DecodeBuffers &) = delete;
  ~DecodeBuffers() {
    for (auto &a : live) std::free(a.first);
    for (auto &a : spare) std::free(a.first);
  }
};

// libbz2 asks for the same sizes for every block of a level (its state, then the block's table); no caller
// relies on fresh memory being cleared, as malloc does not clear it either.
void *BzAlloc(void *opaque, int n, int m) {
  auto &b = *static_cast<DecodeBuffers *>(opaque);
  const size_t size = static_cast<size_t>(n) * static_cast<size_t>(m);
  void *p = nullptr;
  const auto it = std::find_if(b.spare.begin(), b.spare.end(), [&](const auto &a) { return a.second == size; });
  if (it != b.spare.end()) {
    p = it->first;
    b.spare.erase(it);
  } else {
    p = std::malloc(size);
    if (p == nullptr) return nullptr;
  }
  b.live.emplace_back(p, size);
  return p;
}

void BzFree(void *opaque, void *p) {
  auto &b = *static_cast<DecodeBuffers *>(opaque);
  const auto it = std::find_if(b.live.begin(), b.live.end(), [&](const auto &a) { return a.first == p; });
  if (it == b.live.end()) return;
  b.spare.push_back(*it);
  b.live.erase(it);
  // A stream of another level asks for other sizes: keep only what one block takes.
  constexpr size_t kKeep = 3;
  while (b.spare.size() > kKeep) {
    std::free(b.spare.front().first);
    b.spare.erase(b.spare.begin());
  }
}

uint32_t Rotl1(uint32_t v) { return v << 1 | v >> 31; }

}  // namespace

void FindBzip2Marks(const uint8_t *data, size_t size, uint64_t limitBit, uint64_t baseBit,
                    std::vector<Bzip2Mark> &out) {
  if (size < 6) return;
  for (size_t p = 0; p + 5 <= size && p * 8 < limitBit; ++p) {
    const uint32_t w = Be32(data + p + 1);
    if (!(kKeys.filter[w >> 22] >> ((w >> 16) & 63) & 1)) continue;
    for (unsigned i = 0; i < kKeys.key.size(); ++i) {
      if (kKeys.key[i] != w) continue;
      const uint64_t bit = p * 8 + (i & 7);
      uint64_t v = 0;
      if (bit >= limitBit || !BitsAt(data, size, bit, 48, v)) continue;
      const bool end = i >= 8;
      if (v == (end ? kEndMark : kBlockMark)) out.push_back({baseBit + bit, end});
    }
  }
}

bool LooksLikeBzip2(const uint8_t *data, size_t size) {
  if (size < 10 || std::memcmp(data, "BZh", 3) != 0 || data[3] < '1' || data[3] > '9') return false;
  return std::memcmp(data + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
         std::memcmp(data + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0;
}

const char *Bzip2StatusText(Bzip2Status status) {
  switch (status) {
    case Bzip2Status::Ok:
      return "ok";
    case Bzip2Status::NotBzip2:
      return "not bzip2 data";
    case Bzip2Status::Damaged:
      return "bzip2 data damaged";
    case Bzip2Status::Truncated:
      return "bzip2 data truncated";
    case Bzip2Status::ReadError:
      return "read error";
  }
  return "bzip2 error";
}

// Decoded bytes handed from a worker to the reader; the buffers go round between them.
struct Piece {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

// One block to decode: the bits [start, end) of the file, from its mark up to the next candidate mark.
struct Job {
  uint64_t start = 0, end = 0;
  int level = 9;
  enum class Stage { Queued, Running, Done } stage = Stage::Queued;
  bool ok = false;
  bool readError = false;
  bool inputExhausted = false;  // the range ended inside the block (a chance mark, or the file's end)
  bool emitted = false;         // some output was handed on
  bool damaged = false;         // wrong in its own bits: no later mark can mend it
  std::atomic<bool> cancelled{false};
  bool current = false;         // the block being read
  uint32_t crc = 0;             // the block's stored CRC
  std::deque<Piece> pieces;
  size_t buffered = 0;
};

struct Bzip2ParallelReader::State {
  RandomSource &file;
  Bzip2MarkFinder finder;
  uint64_t fileBits = 0;
  std::mutex mu;
  std::condition_variable workReady, outputReady, spaceFreed;
  std::deque<std::shared_ptr<Job>> queue;  // not started, in order
  std::vector<std::thread> threads;
  bool stop = false;
  size_t maxJobs = 0;

  // Looking for marks, on a thread of its own a few windows ahead of the reader, which takes them in order.
  struct Window {
    std::vector<Bzip2Mark> marks;
    bool last = false;  // the file is scanned: no marks
    bool readError = false;
  };
  std::mutex scanMu;
  std::condition_variable scanReady, scanRoom;
  std::deque<Window> scanned;
  bool scanStop = false;
  std::thread scanner;

  // The marks taken from the scanner (consumer thread only).
  struct Candidate {
    Bzip2Mark mark;
    std::shared_ptr<Job> job;  // for a block mark, once the next mark is known
  };
  std::deque<Candidate> marks;
  bool scanDone = false;
  bool scanFailed = false;  // the file could not be read further: the blocks found before still count
  int scanLevel = 9;
  size_t jobsAhead = 0;  // block candidates with a job, not yet consumed

  // Reading (consumer thread only).
  uint64_t expect = 0;  // bit of the next true mark
  int level = 9;
  uint32_t combined = 0;
  std::shared_ptr<Job> current;
  Piece hold;  // the piece last handed out
  DecodeBuffers inlineBuffers;  // for the blocks the reading thread decodes itself
  std::vector<Piece> spare;     // pieces read, for the workers to fill again (under mu)
  size_t holdAt = 0;
  Bzip2Status status = Bzip2Status::Ok;
  bool finished = false;
  std::atomic<uint64_t> position{0};

  State(RandomSource &f, Bzip2MarkFinder find) : file(f), finder(std::move(find)) {}

  void worker() {
    DecodeBuffers buffers;
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mu);
        workReady.wait(lock, [&] { return stop || !queue.empty(); });
        if (stop) return;
        job = std::move(queue.front());
        queue.pop_front();
        job->stage = Job::Stage::Running;
      }
      decode(*job, buffers, false);
      std::lock_guard lock(mu);
      job->stage = Job::Stage::Done;
      outputReady.notify_all();
    }
  }

  // Hands a piece to the reader; false when the job was given up. inlineDecode: the reading thread decodes
  // the job itself and never waits for room.
  bool publish(Job &job, Piece &&piece, bool inlineDecode) {
    std::unique_lock lock(mu);
    if (job.cancelled || stop) return false;
    job.buffered += piece.size;
    job.pieces.push_back(std::move(piece));
    job.emitted = true;
    outputReady.notify_all();
    if (!inlineDecode)
      spaceFreed.wait(lock, [&] {
        return stop || job.cancelled || job.buffered < (job.current ? 2 * kAheadLimit : kAheadLimit);
      });
    return !job.cancelled && !stop;
  }

  Piece takePiece() {
    {
      std::lock_guard lock(mu);
      if (!spare.empty()) {
        Piece p = std::move(spare.back());
        spare.pop_back();
        return p;
      }
    }
    return {std::make_unique_for_overwrite<uint8_t[]>(kPieceSize), 0};
  }

  // Decodes the block in the job's bits [start, end), which must end exactly at `end`, and checks its CRC.
  void decode(Job &job, DecodeBuffers &buffers, bool inlineDecode) {
    if (job.end < job.start + 80) {
      job.inputExhausted = true;
      return;
    }
    const uint64_t firstByte = job.start / 8;
    const auto rawBytes = static_cast<size_t>((job.end + 7) / 8 - firstByte);
    std::vector<uint8_t> &in = buffers.in;
    in.resize(rawBytes + Bzip2BlockDecoder::kPadding);
    if (file.readAt(firstByte, in.data(), rawBytes) != static_cast<long>(rawBytes)) {
      job.readError = true;
      return;
    }
    std::memset(in.data() + rawBytes, 0, Bzip2BlockDecoder::kPadding);
    Bzip2BlockDecoder &block = buffers.block;
    const uint64_t base = firstByte * 8;
    switch (block.read(in.data(), job.start - base + 48, job.end - base, job.level)) {
      case Bzip2BlockDecoder::Result::Ok:
        break;
      case Bzip2BlockDecoder::Result::NeedsMore:
        job.inputExhausted = true;
        return;
      case Bzip2BlockDecoder::Result::Damaged:
        job.damaged = true;
        return;
      case Bzip2BlockDecoder::Result::Randomised:
        decodeThroughLibbz2(job, buffers, inlineDecode);
        return;
    }
    job.crc = block.storedCrc();
    Piece piece = takePiece();
    for (;;) {
      const long made = block.produce(piece.bytes.get(), kPieceSize);
      if (made < 0) {
        job.damaged = true;
        break;
      }
      if (made == 0) {
        job.ok = block.crcMatches();
        job.damaged = !job.ok;
        break;
      }
      piece.size = static_cast<size_t>(made);
      if (!publish(job, std::move(piece), inlineDecode)) break;
      piece = takePiece();
    }
    if (piece.bytes) giveBack(std::move(piece));
  }

  // Randomised blocks (written by bzip2 0.9.0 and older) are left to libbz2, which still reads them: a
  // one-block stream is built from the job's bits ("BZh", the level, the block, an end mark with the block's
  // CRC as the stream's), so that libbz2 checks the block's CRC and that it ends exactly where the range does.
  void decodeThroughLibbz2(Job &job, DecodeBuffers &buffers, bool inlineDecode) {
    // The block's bytes are read in after room for the header, then moved up to the header's end in place.
    const auto rawBytes = static_cast<size_t>((job.end + 7) / 8 - job.start / 8);
    std::vector<uint8_t> &in = buffers.in;
    in.resize(4 + rawBytes + 11);
    uint8_t *block = in.data() + 4;
    if (file.readAt(job.start / 8, block, rawBytes) != static_cast<long>(rawBytes)) {
      job.readError = true;
      return;
    }
    const unsigned shift = job.start % 8;
    uint64_t crc = 0;
    (void)BitsAt(block, rawBytes, shift + 48, 32, crc);
    job.crc = static_cast<uint32_t>(crc);
    if (shift != 0) {
      for (size_t i = 0; i + 1 < rawBytes; ++i)
        block[i] = static_cast<uint8_t>(block[i] << shift | block[i + 1] >> (8 - shift));
      block[rawBytes - 1] = static_cast<uint8_t>(block[rawBytes - 1] << shift);
    }
    uint64_t bit = job.end - job.start;
    if (bit & 7) block[bit >> 3] &= static_cast<uint8_t>(0xFF00u >> (bit & 7));
    PutBits(block, bit, kEndMark, 48);
    PutBits(block, bit, crc, 32);
    std::memcpy(in.data(), "BZh", 3);
    in[3] = static_cast<uint8_t>('0' + job.level);
    const size_t inSize = 4 + static_cast<size_t>((bit + 7) / 8);

    bz_stream bz{};
    bz.bzalloc = BzAlloc;
    bz.bzfree = BzFree;
    bz.opaque = &buffers;
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) {
      job.readError = true;
      return;
    }
    bz.next_in = reinterpret_cast<char *>(in.data());
    bz.avail_in = static_cast<unsigned>(inSize);
    Piece piece = takePiece();
    for (;;) {
      bz.next_out = reinterpret_cast<char *>(piece.bytes.get());
      bz.avail_out = static_cast<unsigned>(kPieceSize);
      const unsigned inBefore = bz.avail_in;
      const int r = BZ2_bzDecompress(&bz);
      const size_t made = kPieceSize - bz.avail_out;
      if (r != BZ_OK && r != BZ_STREAM_END) break;  // damaged (a CRC or the coded data)
      if (made > 0) {
        piece.size = made;
        if (!publish(job, std::move(piece), inlineDecode)) break;
        piece = takePiece();
      }
      if (r == BZ_STREAM_END) {
        job.ok = bz.avail_in == 0;
        break;
      }
      if (made == 0 && bz.avail_in == inBefore) {
        job.inputExhausted = true;
        break;
      }
      if (job.cancelled) break;  // read without the lock: only an early stop
    }
    BZ2_bzDecompressEnd(&bz);
    if (piece.bytes) giveBack(std::move(piece));
  }

  // A piece read (or never filled) goes back for the workers, up to as many as the blocks ahead may hold.
  void giveBack(Piece &&piece) {
    std::lock_guard lock(mu);
    keepSpare(std::move(piece));
  }
  void keepSpare(Piece &&piece) {  // under mu
    if (spare.size() < maxJobs * (kAheadLimit / kPieceSize + 1)) spare.push_back(std::move(piece));
  }

  void startThreads(unsigned n, uint64_t scanFrom) {
    maxJobs = n + kJobsAhead;
    scanner = std::thread([this, scanFrom] { scan(scanFrom); });
    for (unsigned i = 0; i < n; ++i) threads.emplace_back([this] { worker(); });
  }

  void scan(uint64_t at) {
    const uint64_t size = fileBits / 8;
    std::vector<uint8_t> bytes;
    for (;;) {
      Window w;
      if (at >= size) {
        w.last = true;
      } else {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kScanWindow + 8, size - at));
        bytes.resize(want);
        if (file.readAt(at, bytes.data(), want) != static_cast<long>(want)) {
          w.readError = true;
        } else {
          const size_t advance = at + want >= size ? want : kScanWindow;
          finder(bytes.data(), want, advance * 8, at * 8, w.marks);
          at += advance;
        }
      }
      const bool final = w.last || w.readError;
      {
        std::unique_lock lock(scanMu);
        scanRoom.wait(lock, [&] { return scanStop || scanned.size() < kWindowsAhead; });
        if (scanStop) return;
        scanned.push_back(std::move(w));
      }
      scanReady.notify_one();
      if (final) return;
    }
  }

  void stopThreads() {
    {
      std::lock_guard lock(mu);
      stop = true;
      for (auto &c : marks)
        if (c.job) c.job->cancelled = true;
      if (current) current->cancelled = true;
    }
    workReady.notify_all();
    spaceFreed.notify_all();
    {
      std::lock_guard lock(scanMu);
      scanStop = true;
    }
    scanRoom.notify_all();
    if (scanner.joinable()) scanner.join();
    for (auto &t : threads) t.join();
    threads.clear();
  }

  void submit(const std::shared_ptr<Job> &job) {
    {
      std::lock_guard lock(mu);
      queue.push_back(job);
    }
    workReady.notify_one();
  }

  std::shared_ptr<Job> makeJob(uint64_t start, uint64_t end, int lvl) {
    auto job = std::make_shared<Job>();
    job->start = start;
    job->end = end;
    job->level = lvl;
    return job;
  }

  // Gives the block candidate before `next` its job: from its mark up to the next mark (or the file's end).
  void closeCandidate(size_t index, uint64_t endBit) {
    Candidate &c = marks[index];
    if (c.mark.end || c.job) return;
    c.job = makeJob(c.mark.bit, endBit, scanLevel);
    ++jobsAhead;
    submit(c.job);
  }

  // Takes the scanner's marks until enough blocks are in flight, or the file is scanned.
  bool scanMore() {
    while (!scanDone && !scanFailed && jobsAhead < maxJobs) {
      Window w;
      {
        std::unique_lock lock(scanMu);
        scanReady.wait(lock, [&] { return !scanned.empty(); });
        w = std::move(scanned.front());
        scanned.pop_front();
      }
      scanRoom.notify_one();
      if (w.readError) {
        scanFailed = true;
        break;
      }
      if (w.last) {
        scanDone = true;
        if (!marks.empty()) closeCandidate(marks.size() - 1, fileBits);
        break;
      }
      for (const Bzip2Mark &m : w.marks) {
        if (!marks.empty()) closeCandidate(marks.size() - 1, m.bit);
        marks.push_back({m, nullptr});
        if (m.end) noteLevelAfterEnd(m.bit);
      }
    }
    return true;
  }

  // A stream that follows an end mark starts at the next whole byte after its CRC: its level is the one the
  // blocks found after it are decoded with.
  void noteLevelAfterEnd(uint64_t endBit) {
    uint8_t head[4];
    const uint64_t at = (endBit + 80 + 7) / 8;
    if (file.readAt(at, head, 4) == 4 && std::memcmp(head, "BZh", 3) == 0 && head[3] >= '1' && head[3] <= '9')
      scanLevel = head[3] - '0';
  }

  void cancel(const std::shared_ptr<Job> &job) {
    {
      std::lock_guard lock(mu);
      job->cancelled = true;
      auto it = std::find(queue.begin(), queue.end(), job);
      if (it != queue.end()) queue.erase(it);
    }
    spaceFreed.notify_all();
  }

  void dropCandidate() {
    Candidate &c = marks.front();
    if (c.job) {
      --jobsAhead;
      cancel(c.job);
    }
    marks.pop_front();
  }

  bool fail(Bzip2Status s) {
    status = s;
    return false;
  }

  // Reads a stream's header at byte `at`: true and the stream begins; false when no stream starts there.
  bool beginStream(uint64_t at) {
    uint8_t head[10];
    const long got = file.readAt(at, head, sizeof head);
    if (got < 0) return fail(Bzip2Status::ReadError);
    if (!LooksLikeBzip2(head, static_cast<size_t>(got))) return false;
    level = head[3] - '0';
    expect = at * 8 + 32;
    combined = 0;
    return true;
  }

  // Moves to the block (or stream end) at `expect`; false at the end of the data or on an error.
  bool advance() {
    for (;;) {
      if (!scanMore()) return false;
      while (!marks.empty() && marks.front().mark.bit < expect) dropCandidate();
      if (marks.empty() && !scanDone) {
        if (scanFailed) return fail(Bzip2Status::ReadError);
        continue;
      }
      if (marks.empty() || marks.front().mark.bit != expect)
        return fail(expect + 48 > fileBits ? Bzip2Status::Truncated : Bzip2Status::Damaged);
      Candidate &c = marks.front();
      if (!c.mark.end) {
        if (!c.job) {  // its end is not scanned yet
          if (scanFailed) return fail(Bzip2Status::ReadError);
          continue;
        }
        current = c.job;
        marks.pop_front();
        --jobsAhead;
        if (current->level != level) {  // decoded with the level of a stream that was not one
          cancel(current);
          current = resubmit(current->start, current->end);
        }
        std::lock_guard lock(mu);
        current->current = true;
        spaceFreed.notify_all();
        return true;
      }
      uint8_t tail[12];
      const uint64_t crcBit = expect + 48;
      const long got = file.readAt(crcBit / 8, tail, sizeof tail);
      uint64_t stored = 0;
      if (got < 0) return fail(Bzip2Status::ReadError);
      if (!BitsAt(tail, static_cast<size_t>(got), crcBit % 8, 32, stored)) return fail(Bzip2Status::Truncated);
      if (static_cast<uint32_t>(stored) != combined) return fail(Bzip2Status::Damaged);
      dropCandidate();
      position = (crcBit + 32 + 7) / 8;
      if (!beginStream((crcBit + 32 + 7) / 8)) {
        if (status == Bzip2Status::Ok) finished = true;
        return false;
      }
    }
  }

  // A job the reading thread decodes itself (the workers may all be holding later blocks).
  std::shared_ptr<Job> resubmit(uint64_t start, uint64_t end) {
    auto job = makeJob(start, end, level);
    job->current = true;
    job->stage = Job::Stage::Running;
    decode(*job, inlineBuffers, true);
    job->stage = Job::Stage::Done;
    return job;
  }

  // The current block ended: checked and counted, or retried up to a later mark.
  bool settle() {
    Job &job = *current;
    if (job.readError) return fail(Bzip2Status::ReadError);
    if (job.ok) {
      combined = Rotl1(combined) ^ job.crc;
      expect = job.end;
      position = job.end / 8;
      current.reset();
      return true;
    }
    // A block that stopped short without handing anything on may have stopped at a chance pattern inside it
    // (its decoder ran into the end mark we added, as coded data or past it): try up to the next mark.
    if (job.emitted || job.damaged) return fail(Bzip2Status::Damaged);
    if (job.end >= fileBits) return fail(job.inputExhausted ? Bzip2Status::Truncated : Bzip2Status::Damaged);
    // Look for the next mark after the one the block stopped at.
    const uint64_t start = job.start;
    for (;;) {
      if (!scanMore()) return false;
      while (!marks.empty() && marks.front().mark.bit <= job.end) dropCandidate();
      if (!marks.empty() || scanDone) break;
      if (scanFailed) return fail(Bzip2Status::ReadError);
    }
    const uint64_t end = marks.empty() ? fileBits : marks.front().mark.bit;
    if (end - start > kMaxBlockBits) return fail(Bzip2Status::Damaged);
    current = resubmit(start, end);
    return true;
  }

  long next(const uint8_t **data) {
    for (;;) {
      if (holdAt < hold.size) {
        *data = hold.bytes.get() + holdAt;
        const size_t n = hold.size - holdAt;
        holdAt = hold.size;
        return static_cast<long>(n);
      }
      if (status != Bzip2Status::Ok) return -1;
      if (finished) return 0;
      if (!current) {
        if (!advance()) return status == Bzip2Status::Ok ? 0 : -1;
        continue;
      }
      bool done = false;
      {
        std::unique_lock lock(mu);
        outputReady.wait(lock, [&] { return !current->pieces.empty() || current->stage == Job::Stage::Done; });
        if (!current->pieces.empty()) {
          if (hold.bytes) keepSpare(std::move(hold));
          hold = std::move(current->pieces.front());
          current->pieces.pop_front();
          current->buffered -= hold.size;
          holdAt = 0;
          spaceFreed.notify_all();
          continue;
        }
        done = true;
      }
      if (done && !settle()) return -1;
    }
  }
};

Bzip2ParallelReader::Bzip2ParallelReader(RandomSource &file, unsigned threads, Bzip2MarkFinder finder)
    : m(std::make_unique<State>(file, finder ? std::move(finder) : Bzip2MarkFinder(FindBzip2Marks))) {
  m->fileBits = file.size() * 8;
  if (!m->beginStream(0)) {
    if (m->status == Bzip2Status::Ok) m->status = Bzip2Status::NotBzip2;
    return;
  }
  if (threads == 0) threads = std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
  m->startThreads(threads, 4);
}

Bzip2ParallelReader::~Bzip2ParallelReader() { m->stopThreads(); }

long Bzip2ParallelReader::next(const uint8_t **data) { return m->next(data); }

long Bzip2ParallelReader::read(uint8_t *buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (m->holdAt < m->hold.size) {
      const size_t take = std::min(n - done, m->hold.size - m->holdAt);
      std::memcpy(buf + done, m->hold.bytes.get() + m->holdAt, take);
      m->holdAt += take;
      done += take;
      continue;
    }
    const uint8_t *p = nullptr;
    const long got = m->next(&p);
    if (got < 0) return done > 0 ? static_cast<long>(done) : -1;
    if (got == 0) break;
    // next() marked the piece as handed out; hand it out through buf instead.
    m->holdAt = m->hold.size - static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

Bzip2Status Bzip2ParallelReader::status() const { return m->status; }

uint64_t Bzip2ParallelReader::position() const { return m->position.load(); }

}  // namespace zt::codecs
