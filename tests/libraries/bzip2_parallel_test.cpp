// The parallel bzip2 reader against libbz2's own one-thread decoding of the same streams: every thread count
// gives the same bytes, several streams and what follows them are read as bzip2 reads them, chance marks
// inside a block do not cut it, and damage ends the data with an error (as libbz2, a block's bytes may come out
// before its CRC proves them wrong: callers keep nothing of a stream that failed).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libraries/codecs/bzip2_parallel.h"
#include "tests/codecs/test_support.h"

namespace {

using zt::codecs::Bzip2Mark;
using zt::codecs::Bzip2ParallelReader;
using zt::codecs::Bzip2Status;
using zt::codecs::MemorySource;

using zt::test::Bzip2Compress;

// Word-like text (about 3:1 in bzip2), random bytes, or long runs (a 100 kB block decodes to megabytes).
std::string Sample(const std::string &kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size);
  if (kind == "random") {
    while (out.size() < size) out.push_back(static_cast<char>(rng()));
  } else if (kind == "runs") {
    while (out.size() < size) out.append(std::min<size_t>(size - out.size(), 1 + rng() % 300000), 'a' + rng() % 3);
  } else {
    std::vector<std::string> words;
    for (int i = 0; i < 500; ++i) words.push_back(std::string(2 + rng() % 8, 'a' + rng() % 26) + "日本");
    while (out.size() < size) out += words[rng() % words.size()] + (rng() % 9 ? " " : "\n");
    out.resize(size);
  }
  return out;
}

struct Decoded {
  std::string bytes;
  long last = 0;
  Bzip2Status status = Bzip2Status::Ok;
};

Decoded DecodeAll(const std::string &file, unsigned threads, zt::codecs::Bzip2MarkFinder finder = {}) {
  MemorySource source(reinterpret_cast<const uint8_t *>(file.data()), file.size());
  Bzip2ParallelReader reader(source, threads, std::move(finder));
  Decoded d;
  for (;;) {
    const uint8_t *p = nullptr;
    d.last = reader.next(&p);
    if (d.last <= 0) break;
    d.bytes.append(reinterpret_cast<const char *>(p), static_cast<size_t>(d.last));
  }
  d.status = reader.status();
  return d;
}

TEST(Bzip2Parallel, SameBytesAsTheStreamOnAnyThreadCount) {
  struct Case {
    const char *kind;
    size_t size;
    int level;
  } cases[] = {{"text", 3'000'000, 1}, {"random", 700'000, 1}, {"runs", 30'000'000, 1}, {"text", 2'500'000, 9},
               {"text", 0, 9}};
  for (const auto &c : cases) {
    const std::string data = Sample(c.kind, c.size, 7);
    const std::string file = Bzip2Compress(data, c.level);
    for (unsigned threads : {1u, 2u, 7u}) {
      SCOPED_TRACE(std::string(c.kind) + " level " + std::to_string(c.level) + " threads " + std::to_string(threads));
      Decoded d = DecodeAll(file, threads);
      EXPECT_EQ(d.last, 0);
      EXPECT_EQ(d.status, Bzip2Status::Ok);
      EXPECT_TRUE(d.bytes == data) << d.bytes.size() << " bytes against " << data.size();
    }
  }
}

// As bzip2 -d: streams one after another (an empty one too) are one output; bytes after the last stream that
// start no stream end the data.
TEST(Bzip2Parallel, ConcatenatedStreamsAndWhatFollowsThem) {
  const std::string a = Sample("text", 400'000, 1), b = Sample("random", 150'000, 2), c = Sample("runs", 900'000, 3);
  const std::string streams = Bzip2Compress(a, 9) + Bzip2Compress(b, 1) + Bzip2Compress("", 5) + Bzip2Compress(c, 3);
  // One thread as well: its buffers, kept from block to block, then serve blocks of every level in turn.
  for (const std::string &tail : {std::string(), std::string(4096, '\0'), std::string("BZh9 not a stream")}) {
    for (unsigned threads : {1u, 4u}) {
      Decoded d = DecodeAll(streams + tail, threads);
      EXPECT_EQ(d.last, 0) << tail.size() << " threads " << threads;
      EXPECT_TRUE(d.bytes == a + b + c) << tail.size() << " threads " << threads;
    }
  }
}

// A file that cannot be read from some offset on, as a disk that fails part way.
class FailingSource final : public zt::codecs::RandomSource {
 public:
  FailingSource(const std::string &bytes, uint64_t failFrom) : m_bytes(bytes), m_failFrom(failFrom) {}
  [[nodiscard]] uint64_t size() const override { return m_bytes.size(); }
  [[nodiscard]] long readAt(uint64_t offset, uint8_t *buf, size_t n) override {
    if (offset + n > m_failFrom) return -1;
    std::copy_n(m_bytes.data() + offset, std::min<size_t>(n, m_bytes.size() - offset), buf);
    return static_cast<long>(std::min<size_t>(n, m_bytes.size() - offset));
  }

 private:
  const std::string &m_bytes;
  uint64_t m_failFrom;
};

// Whether the scan for marks (ahead of the blocks) or a block's decoding meets the failure first, the data
// ends with a read error after the blocks before it.
TEST(Bzip2Parallel, AReadErrorEndsTheDataAfterWhatCameBefore) {
  const std::string data = Sample("random", 3'000'000, 11);
  const std::string file = Bzip2Compress(data, 1);
  for (const uint64_t failFrom : {uint64_t{100}, uint64_t{file.size() / 2}, uint64_t{file.size() - 5}}) {
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE("failing from " + std::to_string(failFrom) + ", threads " + std::to_string(threads));
      FailingSource source(file, failFrom);
      Bzip2ParallelReader reader(source, threads);
      std::string got;
      long n = 0;
      const uint8_t *p = nullptr;
      while ((n = reader.next(&p)) > 0) got.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
      EXPECT_EQ(n, -1);
      EXPECT_EQ(reader.status(), Bzip2Status::ReadError);
      EXPECT_TRUE(data.compare(0, got.size(), got) == 0) << got.size();
      // The blocks before the failure come out first: all but those of the last megabyte read for marks.
      if (failFrom > file.size() / 4) {
        EXPECT_GT(got.size(), failFrom - 1'200'000);
      }
    }
  }
}

// A caller that stops reading part way (the scan and the workers all ahead of it, waiting for room) gets its
// reader destroyed at once: every thread of the reader stops.
TEST(Bzip2Parallel, GivingUpPartWayStopsEveryThread) {
  const std::string data = Sample("random", 6'000'000, 12);
  const std::string file = Bzip2Compress(data, 1);
  for (unsigned threads : {1u, 3u, 8u}) {
    MemorySource source(reinterpret_cast<const uint8_t *>(file.data()), file.size());
    auto reader = std::make_unique<Bzip2ParallelReader>(source, threads);
    const uint8_t *p = nullptr;
    const long n = reader->next(&p);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::memcmp(p, data.data(), static_cast<size_t>(n)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the others run ahead and stop for room
    reader.reset();
  }
}

// A chance copy of a mark inside a block's coded bits (rare in real files, planted here) is a candidate that
// the block before it must not stop at.
TEST(Bzip2Parallel, ChanceMarksInsideBlocksAreNotBlockEnds) {
  const std::string data = Sample("text", 1'500'000, 5);
  const std::string file = Bzip2Compress(data, 1);
  std::vector<Bzip2Mark> real;
  zt::codecs::FindBzip2Marks(reinterpret_cast<const uint8_t *>(file.data()), file.size(), file.size() * 8, 0, real);
  ASSERT_GT(real.size(), 6u);
  std::vector<Bzip2Mark> planted;
  for (size_t i = 0; i + 1 < real.size(); i += 2)
    planted.push_back({(real[i].bit + real[i + 1].bit) / 2 + i, i % 4 == 2});
  auto finder = [planted](const uint8_t *p, size_t n, uint64_t limit, uint64_t base, std::vector<Bzip2Mark> &out) {
    const size_t from = out.size();
    zt::codecs::FindBzip2Marks(p, n, limit, base, out);
    for (const Bzip2Mark &m : planted)
      if (m.bit >= base && m.bit < base + limit) out.push_back(m);
    std::sort(out.begin() + static_cast<long>(from), out.end(), [](auto &x, auto &y) { return x.bit < y.bit; });
  };
  for (unsigned threads : {1u, 3u}) {
    Decoded d = DecodeAll(file, threads, finder);
    EXPECT_EQ(d.last, 0);
    EXPECT_TRUE(d.bytes == data) << threads;
  }
}

TEST(Bzip2Parallel, DamageEndsTheDataWithAnError) {
  const std::string data = Sample("text", 2'000'000, 9);
  const std::string good = Bzip2Compress(data, 1);
  std::vector<Bzip2Mark> marks;
  zt::codecs::FindBzip2Marks(reinterpret_cast<const uint8_t *>(good.data()), good.size(), good.size() * 8, 0, marks);
  ASSERT_GT(marks.size(), 4u);
  const size_t middle = static_cast<size_t>((marks[2].bit + marks[3].bit) / 16);
  struct Case {
    const char *what;
    std::string file;
    Bzip2Status status;
  };
  std::string flipped = good, crc = good, header = good;
  flipped[middle] = static_cast<char>(flipped[middle] ^ 0x10);
  crc[crc.size() - 2] = static_cast<char>(crc[crc.size() - 2] ^ 0x01);  // the stream's CRC, after the end mark
  header[3] = 'x';
  const Case cases[] = {{"a flipped byte in a block", flipped, Bzip2Status::Damaged},
                        {"the stream's CRC", crc, Bzip2Status::Damaged},
                        {"cut in a block", good.substr(0, middle), Bzip2Status::Truncated},
                        {"cut before the end mark's CRC", good.substr(0, good.size() - 3), Bzip2Status::Truncated},
                        {"no bzip2 header", header, Bzip2Status::NotBzip2}};
  for (const auto &c : cases) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      Decoded d = DecodeAll(c.file, threads);
      EXPECT_EQ(d.last, -1);
      EXPECT_EQ(d.status, c.status);
    }
  }
}

// Marks at every bit offset, in one window and cut between two (the limit), are found exactly once.
TEST(Bzip2Parallel, MarksAtEveryBitOffset) {
  std::vector<uint8_t> bytes(200, 0);
  std::vector<Bzip2Mark> placed;
  for (unsigned i = 0; i < 16; ++i) {
    const uint64_t bit = 8 + i * 97;  // every shift 0..7, twice
    const uint64_t mark = i % 3 == 0 ? 0x177245385090ull : 0x314159265359ull;
    for (unsigned b = 0; b < 48; ++b)
      if (mark >> (47 - b) & 1) bytes[(bit + b) / 8] |= static_cast<uint8_t>(0x80 >> ((bit + b) % 8));
    placed.push_back({bit, i % 3 == 0});
  }
  std::vector<Bzip2Mark> whole;
  zt::codecs::FindBzip2Marks(bytes.data(), bytes.size(), bytes.size() * 8, 0, whole);
  EXPECT_EQ(whole, placed);
  // Two windows: the first up to bit 800 (with 8 bytes more to see marks that start before it), then the rest.
  std::vector<Bzip2Mark> split;
  zt::codecs::FindBzip2Marks(bytes.data(), 108, 800, 0, split);
  zt::codecs::FindBzip2Marks(bytes.data() + 100, 100, 800, 800, split);
  EXPECT_EQ(split, placed);
}

}  // namespace
