// Hand-written: see lzh_archive_writer.h.
#include "libraries/codecs/lzh_archive_writer.h"

#include "libraries/codecs/lzh_crc16.h"
#include "libraries/codecs/ordered_pool.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zt::codecs {

bool LzhMemoryArchive::write(const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  bytes.insert(bytes.end(), p, p + size);
  return true;
}

bool LzhMemoryArchive::writeAt(uint64_t offset, const void *data, size_t size) {
  if (offset > bytes.size() || size > bytes.size() - offset) return false;
  std::memcpy(bytes.data() + offset, data, size);
  return true;
}

bool LzhMemoryArchive::truncate(uint64_t size) {
  if (size > bytes.size()) return false;
  bytes.resize(static_cast<size_t>(size));
  return true;
}

namespace {

constexpr std::string_view kStored = "-lh0-";
constexpr size_t kCopyChunk = size_t{1} << 20;

// A file as it goes out: its header is written before its first stretch and filled in after its last.
struct Member {
  LzhHeader header;
  uint64_t size = 0;
  size_t stretches = 0;
  LzhArchiveWriter::Reopen reopen;
  uint64_t headerOffset = 0;
  uint64_t dataOffset = 0;
  uint16_t crc = 0;
  LzhBitJoiner joiner;
};

// A byte buffer that is not cleared when made: every byte of it is read into at once.
struct Buffer {
  void resize(size_t n) {
    bytes.reset(new uint8_t[n]);
    count = n;
  }
  [[nodiscard]] uint8_t *data() { return bytes.get(); }
  [[nodiscard]] const uint8_t *data() const { return bytes.get(); }
  [[nodiscard]] size_t size() const { return count; }
  std::unique_ptr<uint8_t[]> bytes;
  size_t count = 0;
};

// What goes out next, in order: one stretch of a file (input is the history followed by the stretch's own
// bytes), or a header alone (folders, links, empty files).
struct Piece {
  std::shared_ptr<Member> member;
  bool first = false;
  bool last = false;
  Buffer input;
  size_t history = 0;
  std::vector<uint8_t> header;
  LzhArchiveWriter::ReadWhole read;  // set: a worker reads the whole file into input first
  // Filled in by a worker.
  bool readFailed = false;
  std::string readFailure;
  LzhBits bits;
  uint16_t crc = 0;
  bool stored = false;  // a one-stretch file that does not shrink: input is written as it is
  [[nodiscard]] size_t length() const { return input.size() - history; }
};
using PiecePtr = std::shared_ptr<Piece>;

// The worker's side: one encoder per thread and method, kept for the next stretch.
void Encode(Piece &p, LzhMethod method) {
  thread_local std::unique_ptr<LzhEncoder> encoders[3];
  std::unique_ptr<LzhEncoder> &encoder = encoders[static_cast<int>(method)];
  if (!encoder) encoder = std::make_unique<LzhEncoder>(method);
  p.crc = LzhCrc16(0, p.input.data() + p.history, p.length());
  encoder->encode(p.input.data(), p.history, p.length(), p.bits);
  if (p.first && p.last && (p.bits.bitCount + 7) / 8 >= p.length()) {
    p.stored = true;
    p.bits = {};
  }
}

}  // namespace

struct LzhArchiveWriter::Impl {
  Impl(LzhArchiveSink &sink, const Options &options, Progress progress)
      : sink(sink), options(options), progress(std::move(progress)),
        dictionary(LzhDictionarySize(options.method)),
        pool(options.threads ? options.threads : CompressionThreads(), Window(this->options, dictionary)) {
    if (this->options.stretchBytes == 0) this->options.stretchBytes = StretchBytes(dictionary);
  }

  static size_t StretchBytes(size_t dictionary) { return std::max<size_t>(16 * dictionary, 256 << 10); }
  // As many stretches in flight as maxBufferedBytes holds (small files take far less than a stretch).
  static size_t Window(const Options &options, size_t dictionary) {
    size_t stretch = options.stretchBytes ? options.stretchBytes : StretchBytes(dictionary);
    return std::max<size_t>(options.maxBufferedBytes / stretch, 8);
  }

  bool fail(LzhWriteError e) {
    if (error == LzhWriteError::None) error = e;
    return false;
  }

  OrderedPool<PiecePtr>::Consume consumer() {
    return [this](PiecePtr &p) { return write(*p); };
  }
  OrderedPool<PiecePtr>::Tick tick() {
    return [this] { return progress(0) || fail(LzhWriteError::Cancelled); };
  }

  bool submit(PiecePtr piece) {
    const LzhMethod method = options.method;
    const bool work = piece->member != nullptr;
    return pool.submit(
        [piece, method, work] {
          if (piece->read) {
            piece->readFailed = !piece->read(piece->input.data(), piece->length(), &piece->readFailure);
            if (piece->readFailed) return piece;
          }
          if (work) Encode(*piece, method);
          return piece;
        },
        consumer(), tick());
  }

  bool writeHeader(uint64_t offset, const LzhHeader &header, bool append) {
    auto bytes = LzhEncodeHeader(header);
    if (!bytes) return fail(LzhWriteError::Header);
    bool ok = append ? sink.write(bytes->data(), bytes->size()) : sink.writeAt(offset, bytes->data(), bytes->size());
    return ok || fail(LzhWriteError::Write);
  }

  // On the calling thread, in the archive's order.
  bool write(Piece &p) {
    if (!p.member) return sink.write(p.header.data(), p.header.size()) || fail(LzhWriteError::Write);
    Member &m = *p.member;
    if (p.readFailed) {
      readFailure = p.readFailure;
      return fail(LzhWriteError::Read);
    }
    // Bytes a worker read count when their turn comes.
    if (p.read && !progress(p.length())) return fail(LzhWriteError::Cancelled);
    auto put = [this](const uint8_t *data, size_t size) { return sink.write(data, size); };
    if (p.first && p.last) {
      m.header.dataCrc = p.crc;
      if (p.stored) {
        m.header.method = kStored;
        m.header.compressedSize = m.size;
        if (!writeHeader(0, m.header, true)) return false;
        return sink.write(p.input.data() + p.history, p.length()) || fail(LzhWriteError::Write);
      }
      m.header.compressedSize = (p.bits.bitCount + 7) / 8;
      if (!writeHeader(0, m.header, true)) return false;
      return sink.write(p.bits.bytes.data(), p.bits.bytes.size()) || fail(LzhWriteError::Write);
    }
    if (p.first) {
      m.headerOffset = sink.size();
      if (!writeHeader(0, m.header, true)) return false;
      m.dataOffset = sink.size();
      m.crc = p.crc;
    } else {
      m.crc = LzhCrc16Combine(m.crc, p.crc, p.length());
    }
    if (!m.joiner.add(p.bits, put)) return fail(LzhWriteError::Write);
    if (!p.last) return true;
    if (!m.joiner.finish(put)) return fail(LzhWriteError::Write);
    m.header.dataCrc = m.crc;
    m.header.compressedSize = sink.size() - m.dataOffset;
    if (m.header.compressedSize >= m.size && !storeAgain(m)) return false;
    return writeHeader(m.headerOffset, m.header, false);
  }

  // The encoded form did not shrink: the file is read again and stored in its place.
  bool storeAgain(Member &m) {
    if (!sink.truncate(m.dataOffset)) return fail(LzhWriteError::Write);
    std::unique_ptr<ByteSource> source = m.reopen ? m.reopen() : nullptr;
    if (!source) return fail(LzhWriteError::Read);
    std::vector<uint8_t> buffer(kCopyChunk);
    uint16_t crc = 0;
    for (uint64_t left = m.size; left > 0;) {
      long got = source->read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer.size())));
      if (got <= 0) return fail(LzhWriteError::Read);
      crc = LzhCrc16(crc, buffer.data(), static_cast<size_t>(got));
      if (!sink.write(buffer.data(), static_cast<size_t>(got))) return fail(LzhWriteError::Write);
      left -= static_cast<uint64_t>(got);
      if (!progress(0)) return fail(LzhWriteError::Cancelled);
    }
    m.header.method = kStored;
    m.header.dataCrc = crc;
    m.header.compressedSize = m.size;
    return true;
  }

  bool addFile(const LzhHeader &header, uint64_t size, ByteSource &source, const Reopen &reopen) {
    if (error != LzhWriteError::None) return false;
    auto member = std::make_shared<Member>();
    member->header = header;
    member->header.originalSize = size;
    member->size = size;
    if (size == 0) return addEntry(EmptyFile(header));
    member->header.method = LzhMethodDetails(options.method).id;
    member->header.compressedSize = size;  // a placeholder of the same width as the final figure
    member->reopen = reopen;
    const uint64_t stretch = options.stretchBytes;
    member->stretches = static_cast<size_t>((size + stretch - 1) / stretch);
    std::vector<uint8_t> tail;  // the end of the previous stretch: the next one's history
    for (size_t k = 0; k < member->stretches; ++k) {
      const uint64_t offset = k * stretch;
      const size_t length = static_cast<size_t>(std::min<uint64_t>(stretch, size - offset));
      auto piece = std::make_shared<Piece>();
      piece->member = member;
      piece->first = k == 0;
      piece->last = k + 1 == member->stretches;
      piece->history = tail.size();
      piece->input.resize(tail.size() + length);
      if (!tail.empty()) std::memcpy(piece->input.data(), tail.data(), tail.size());  // no null pointer for none
      for (size_t got = 0; got < length;) {
        size_t want = std::min(length - got, kCopyChunk);
        long n = source.read(piece->input.data() + piece->history + got, want);
        if (n <= 0) return fail(LzhWriteError::Read);
        got += static_cast<size_t>(n);
        if (!progress(static_cast<uint64_t>(n))) return fail(LzhWriteError::Cancelled);
      }
      if (!piece->last) {
        size_t keep = std::min(dictionary, piece->input.size());
        const uint8_t *end = piece->input.data() + piece->input.size();
        tail.assign(end - keep, end);
      }
      if (!submit(std::move(piece))) return fail(LzhWriteError::Write);
    }
    return true;
  }

  bool addFile(const LzhHeader &header, uint64_t size, ReadWhole read) {
    if (error != LzhWriteError::None) return false;
    if (size == 0) return addEntry(EmptyFile(header));
    if (size > options.stretchBytes) return fail(LzhWriteError::Read);
    auto member = std::make_shared<Member>();
    member->header = header;
    member->header.originalSize = size;
    member->header.method = LzhMethodDetails(options.method).id;
    member->size = size;
    member->stretches = 1;
    auto piece = std::make_shared<Piece>();
    piece->member = member;
    piece->first = piece->last = true;
    piece->input.resize(static_cast<size_t>(size));
    piece->read = std::move(read);
    return submit(std::move(piece)) || fail(LzhWriteError::Write);
  }

  static LzhHeader EmptyFile(LzhHeader header) {
    header.method = kStored;
    header.compressedSize = header.originalSize = 0;
    header.dataCrc = 0;
    return header;
  }

  bool addEntry(const LzhHeader &header) {
    if (error != LzhWriteError::None) return false;
    auto bytes = LzhEncodeHeader(header);
    if (!bytes) return fail(LzhWriteError::Header);
    auto piece = std::make_shared<Piece>();
    piece->header = std::move(*bytes);
    return submit(std::move(piece)) || fail(LzhWriteError::Write);
  }

  bool finish() {
    if (error != LzhWriteError::None) return false;
    if (!pool.drain(consumer(), tick())) return fail(LzhWriteError::Write);
    return sink.write(&kLzhArchiveEnd, 1) || fail(LzhWriteError::Write);
  }

  LzhArchiveSink &sink;
  Options options;
  Progress progress;
  size_t dictionary;
  LzhWriteError error = LzhWriteError::None;
  std::string readFailure;
  OrderedPool<PiecePtr> pool;
};

LzhArchiveWriter::LzhArchiveWriter(LzhArchiveSink &sink, const Options &options, Progress progress)
    : m_impl(std::make_unique<Impl>(sink, options, std::move(progress))) {}
LzhArchiveWriter::~LzhArchiveWriter() = default;

bool LzhArchiveWriter::addEntry(const LzhHeader &header) { return m_impl->addEntry(header); }
bool LzhArchiveWriter::addFile(const LzhHeader &header, uint64_t size, ByteSource &source, const Reopen &reopen) {
  return m_impl->addFile(header, size, source, reopen);
}
bool LzhArchiveWriter::addFile(const LzhHeader &header, uint64_t size, ReadWhole read) {
  return m_impl->addFile(header, size, std::move(read));
}
size_t LzhArchiveWriter::stretchBytes() const { return m_impl->options.stretchBytes; }
const std::string &LzhArchiveWriter::readFailure() const { return m_impl->readFailure; }
bool LzhArchiveWriter::finish() { return m_impl->finish(); }
LzhWriteError LzhArchiveWriter::error() const { return m_impl->error; }

}  // namespace zt::codecs
