// Hand-written: see lzh_archive_writer.h.
#include "libraries/codecs/lzh_archive_writer.h"

#include "libraries/codecs/lzh_crc16.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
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
constexpr auto kPollInterval = std::chrono::milliseconds(50);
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

// One stretch of a file: input is the history followed by the stretch's own bytes.
struct Task {
  std::shared_ptr<Member> member;
  bool first = false;
  bool last = false;
  Buffer input;
  size_t history = 0;
  // Filled in by a worker.
  LzhBits bits;
  uint16_t crc = 0;
  bool stored = false;  // a one-stretch file that does not shrink: input is written as it is
  bool done = false;
  [[nodiscard]] size_t length() const { return input.size() - history; }
};

// What goes out next, in order: a stretch, or a header alone (folders, links, empty files).
struct Item {
  std::unique_ptr<Task> task;
  std::vector<uint8_t> header;
};

}  // namespace

struct LzhArchiveWriter::Impl {
  Impl(LzhArchiveSink &sink, const Options &options, Progress progress)
      : sink(sink), options(options), progress(std::move(progress)),
        dictionary(LzhDictionarySize(options.method)) {
    threadCount = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    if (this->options.stretchBytes == 0) this->options.stretchBytes = std::max<size_t>(16 * dictionary, 256 << 10);
  }
  ~Impl() { stopWorkers(); }

  bool fail(LzhWriteError e) {
    if (error == LzhWriteError::None) error = e;
    stopWorkers();
    return false;
  }

  void startWorkers() {
    if (!workers.empty()) return;
    for (unsigned i = 0; i < threadCount; ++i) workers.emplace_back([this] { work(); });
  }
  void stopWorkers() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      queue.clear();
    }
    workReady.notify_all();
    for (std::thread &t : workers) t.join();
    workers.clear();
  }

  void work() {
    LzhEncoder encoder(options.method);
    for (;;) {
      Task *task = nullptr;
      {
        std::unique_lock lock(mutex);
        workReady.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) return;
        task = queue.front();
        queue.pop_front();
      }
      const uint8_t *own = task->input.data() + task->history;
      task->crc = LzhCrc16(0, own, task->length());
      encoder.encode(task->input.data(), task->history, task->length(), task->bits);
      if (task->first && task->last && (task->bits.bitCount + 7) / 8 >= task->length()) {
        task->stored = true;
        task->bits = {};
      }
      {
        std::lock_guard lock(mutex);
        task->done = true;
      }
      taskDone.notify_one();
    }
  }

  bool submit(std::unique_ptr<Task> task) {
    startWorkers();
    buffered += task->input.size();
    Task *raw = task.get();
    items.push_back(Item{std::move(task), {}});
    {
      std::lock_guard lock(mutex);
      queue.push_back(raw);
    }
    workReady.notify_one();
    return true;
  }

  bool pushHeader(std::vector<uint8_t> header) {
    items.push_back(Item{nullptr, std::move(header)});
    return writeReady();
  }

  // Writes the items at the front that are finished; with wait, the first one at least.
  bool writeReady(bool wait = false) {
    while (!items.empty()) {
      Item &front = items.front();
      if (front.task) {
        bool done;
        {
          std::unique_lock lock(mutex);
          if (wait && !front.task->done) taskDone.wait_for(lock, kPollInterval, [&] { return front.task->done; });
          done = front.task->done;
        }
        if (!done) {
          if (!wait) return true;
          if (!progress(0)) return fail(LzhWriteError::Cancelled);
          continue;
        }
        if (!writeTask(*front.task)) return false;
        buffered -= front.task->input.size();
      } else if (!sink.write(front.header.data(), front.header.size())) {
        return fail(LzhWriteError::Write);
      }
      items.pop_front();
      wait = false;
    }
    return true;
  }

  bool writeHeader(uint64_t offset, const LzhHeader &header, bool append) {
    auto bytes = LzhEncodeHeader(header);
    if (!bytes) return fail(LzhWriteError::Header);
    bool ok = append ? sink.write(bytes->data(), bytes->size()) : sink.writeAt(offset, bytes->data(), bytes->size());
    return ok || fail(LzhWriteError::Write);
  }

  bool writeTask(Task &task) {
    Member &m = *task.member;
    auto put = [this](const uint8_t *data, size_t size) { return sink.write(data, size); };
    if (task.first && task.last) {
      m.header.dataCrc = task.crc;
      if (task.stored) {
        m.header.method = kStored;
        m.header.compressedSize = m.size;
        if (!writeHeader(0, m.header, true)) return false;
        return sink.write(task.input.data() + task.history, task.length()) || fail(LzhWriteError::Write);
      }
      m.header.compressedSize = (task.bits.bitCount + 7) / 8;
      if (!writeHeader(0, m.header, true)) return false;
      return sink.write(task.bits.bytes.data(), task.bits.bytes.size()) || fail(LzhWriteError::Write);
    }
    if (task.first) {
      m.headerOffset = sink.size();
      if (!writeHeader(0, m.header, true)) return false;
      m.dataOffset = sink.size();
      m.crc = task.crc;
    } else {
      m.crc = LzhCrc16Combine(m.crc, task.crc, task.length());
    }
    if (!m.joiner.add(task.bits, put)) return fail(LzhWriteError::Write);
    if (!task.last) return true;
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

  // Waits until `more` bytes fit beside what is buffered.
  bool makeRoom(size_t more) {
    while (!items.empty() && buffered + more > options.maxBufferedBytes)
      if (!writeReady(true)) return false;
    return true;
  }

  bool addFile(const LzhHeader &header, uint64_t size, ByteSource &source, const Reopen &reopen) {
    if (error != LzhWriteError::None) return false;
    auto member = std::make_shared<Member>();
    member->header = header;
    member->header.originalSize = size;
    member->size = size;
    if (size == 0) {
      member->header.method = kStored;
      member->header.compressedSize = 0;
      member->header.dataCrc = 0;
      auto bytes = LzhEncodeHeader(member->header);
      if (!bytes) return fail(LzhWriteError::Header);
      return pushHeader(std::move(*bytes));
    }
    member->header.method = LzhMethodDetails(options.method).id;
    member->header.compressedSize = size;  // a placeholder of the same width as the final figure
    member->reopen = reopen;
    const uint64_t stretch = options.stretchBytes;
    member->stretches = static_cast<size_t>((size + stretch - 1) / stretch);
    std::vector<uint8_t> tail;  // the end of the previous stretch: the next one's history
    for (size_t k = 0; k < member->stretches; ++k) {
      const uint64_t offset = k * stretch;
      const size_t length = static_cast<size_t>(std::min<uint64_t>(stretch, size - offset));
      if (!makeRoom(tail.size() + length)) return false;
      auto task = std::make_unique<Task>();
      task->member = member;
      task->first = k == 0;
      task->last = k + 1 == member->stretches;
      task->history = tail.size();
      task->input.resize(tail.size() + length);
      std::memcpy(task->input.data(), tail.data(), tail.size());
      for (size_t got = 0; got < length;) {
        size_t want = std::min(length - got, kCopyChunk);
        long n = source.read(task->input.data() + task->history + got, want);
        if (n <= 0) return fail(LzhWriteError::Read);
        got += static_cast<size_t>(n);
        if (!progress(static_cast<uint64_t>(n))) return fail(LzhWriteError::Cancelled);
      }
      if (!task->last) {
        size_t keep = std::min(dictionary, task->input.size());
        const uint8_t *end = task->input.data() + task->input.size();
        tail.assign(end - keep, end);
      }
      if (!submit(std::move(task)) || !writeReady()) return false;
    }
    return true;
  }

  bool addEntry(const LzhHeader &header) {
    if (error != LzhWriteError::None) return false;
    auto bytes = LzhEncodeHeader(header);
    if (!bytes) return fail(LzhWriteError::Header);
    return pushHeader(std::move(*bytes));
  }

  bool finish() {
    if (error != LzhWriteError::None) return false;
    while (!items.empty())
      if (!writeReady(true)) return false;
    stopWorkers();
    return sink.write(&kLzhArchiveEnd, 1) || fail(LzhWriteError::Write);
  }

  LzhArchiveSink &sink;
  Options options;
  Progress progress;
  size_t dictionary;
  unsigned threadCount = 1;
  LzhWriteError error = LzhWriteError::None;

  std::deque<Item> items;  // the calling thread's: in archive order
  size_t buffered = 0;

  std::mutex mutex;  // guards queue, stopping and every Task::done
  std::condition_variable workReady;
  std::condition_variable taskDone;
  std::deque<Task *> queue;
  bool stopping = false;
  std::vector<std::thread> workers;
};

LzhArchiveWriter::LzhArchiveWriter(LzhArchiveSink &sink, const Options &options, Progress progress)
    : m_impl(std::make_unique<Impl>(sink, options, std::move(progress))) {}
LzhArchiveWriter::~LzhArchiveWriter() = default;

bool LzhArchiveWriter::addEntry(const LzhHeader &header) { return m_impl->addEntry(header); }
bool LzhArchiveWriter::addFile(const LzhHeader &header, uint64_t size, ByteSource &source, const Reopen &reopen) {
  return m_impl->addFile(header, size, source, reopen);
}
bool LzhArchiveWriter::finish() { return m_impl->finish(); }
LzhWriteError LzhArchiveWriter::error() const { return m_impl->error; }

}  // namespace zt::codecs
