// The Deflate64 inflater: streams built here bit by bit (what only Deflate64 has: length code 285 with its
// 16 extra bits, distance codes 30 and 31, a 64 KiB window; and each kind of damage), and streams written
// by 7-Zip (7zz) for data whose repeats lie 33-64 KiB apart, decoded in small reads.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "libraries/codecs/deflate64.h"
#include "tests/codecs/test_support.h"

namespace {

using namespace zt::codecs;
using namespace zt::test;

// Writes a deflate bit stream: fields least significant bit first, Huffman codes most significant first.
class BitWriter {
 public:
  void bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) put((value >> i) & 1);
  }
  void code(uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) put((code >> i) & 1);
  }
  // A symbol of the fixed literal/length code.
  void fixedSymbol(unsigned sym) {
    if (sym < 144) code(0x30 + sym, 8);
    else if (sym < 256) code(0x190 + sym - 144, 9);
    else if (sym < 280) code(sym - 256, 7);
    else code(0xc0 + sym - 280, 8);
  }
  void align() {
    while (m_nbits != 0) put(0);
  }
  void byte(uint8_t b) { bits(b, 8); }
  [[nodiscard]] std::string bytes() const {
    std::string out = m_out;
    if (m_nbits) out.push_back(static_cast<char>(m_cur));
    return out;
  }

 private:
  void put(unsigned bit) {
    m_cur |= bit << m_nbits;
    if (++m_nbits == 8) {
      m_out.push_back(static_cast<char>(m_cur));
      m_cur = 0;
      m_nbits = 0;
    }
  }
  std::string m_out;
  unsigned m_cur = 0;
  unsigned m_nbits = 0;
};

// Hands out at most `step` bytes a read, so that every refill path is taken.
class SlowSource final : public ByteSource {
 public:
  SlowSource(const std::string &data, size_t step) : m_data(data), m_step(step) {}
  [[nodiscard]] long read(uint8_t *buf, size_t n) override {
    size_t take = std::min({n, m_step, m_data.size() - m_pos});
    std::memcpy(buf, m_data.data() + m_pos, take);
    m_pos += take;
    return static_cast<long>(take);
  }

 private:
  const std::string &m_data;
  size_t m_step;
  size_t m_pos = 0;
};

struct Result {
  Inflate64Status status;
  std::string out;
  Inflate64Counts counts;
};

Result Inflate(const std::string &stream, size_t step = 1 << 20, uint64_t limit = UINT64_MAX) {
  SlowSource in(stream, step);
  MemorySink sink;
  Result r;
  uint64_t produced = 0;
  r.status = Inflate64(in, sink, limit, &produced, &r.counts);
  r.out.assign(sink.bytes.begin(), sink.bytes.end());
  EXPECT_EQ(produced, sink.bytes.size());
  return r;
}

void StoredBlock(BitWriter &w, const std::string &data, bool last) {
  w.bits(last ? 1 : 0, 1);
  w.bits(0, 2);
  w.align();
  w.bits(static_cast<uint32_t>(data.size()), 16);
  w.bits(static_cast<uint32_t>(data.size()) ^ 0xffff, 16);
  for (char c : data) w.byte(static_cast<uint8_t>(c));
}

void CopyMatch(std::string &out, size_t distance, size_t length) {
  for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
}

// 50 000 stored random bytes, then a fixed block reaching back 49 653 and 33 269 bytes with lengths of
// 1 003 and 65 538 (code 285), a plain short match, and a literal.
struct Built {
  std::string stream, expected;
};
Built DeflateOnlyCodes() {
  Built b;
  const std::string history = RandomBytes(50000, 7);
  BitWriter w;
  StoredBlock(w, history, false);
  b.expected = history;
  w.bits(1, 1);  // final
  w.bits(1, 2);  // fixed codes
  w.fixedSymbol(285);
  w.bits(1000, 16);
  w.code(31, 5);
  w.bits(500, 14);
  CopyMatch(b.expected, 49153 + 500, 3 + 1000);
  w.fixedSymbol(285);
  w.bits(65535, 16);
  w.code(30, 5);
  w.bits(500, 14);
  CopyMatch(b.expected, 32769 + 500, 3 + 65535);
  w.fixedSymbol(257);  // length 3
  w.code(0, 5);        // distance 1
  CopyMatch(b.expected, 1, 3);
  w.fixedSymbol('Z');
  b.expected.push_back('Z');
  w.fixedSymbol(256);
  b.stream = w.bytes();
  return b;
}

TEST(Deflate64, CodesOnlyDeflate64HasDecodeInAnyReadSize) {
  const Built b = DeflateOnlyCodes();
  for (size_t step : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
    Result r = Inflate(b.stream, step);
    ASSERT_EQ(r.status, Inflate64Status::Ok) << "step " << step;
    EXPECT_TRUE(r.out == b.expected) << "step " << step << ": " << r.out.size() << " bytes vs " << b.expected.size();
    EXPECT_EQ(r.counts.length285, 2u);
    EXPECT_EQ(r.counts.distance30, 1u);
    EXPECT_EQ(r.counts.distance31, 1u);
  }
}

TEST(Deflate64, DamageIsReported) {
  const Built good = DeflateOnlyCodes();
  struct Case {
    const char *what;
    std::string stream;
    Inflate64Status want;
    uint64_t limit = UINT64_MAX;
  };
  std::vector<Case> cases;
  {
    BitWriter w;  // a match before any output
    w.bits(1, 1), w.bits(1, 2), w.fixedSymbol(257), w.code(0, 5), w.fixedSymbol(256);
    cases.push_back({"distance before the start", w.bytes(), Inflate64Status::BadData});
  }
  {
    BitWriter w;
    w.bits(1, 1), w.bits(3, 2), w.bits(0, 8);
    cases.push_back({"block type 3", w.bytes(), Inflate64Status::BadData});
  }
  {
    BitWriter w;
    w.bits(1, 1), w.bits(0, 2), w.align(), w.bits(5, 16), w.bits(5, 16);
    cases.push_back({"stored length without its complement", w.bytes(), Inflate64Status::BadData});
  }
  {
    BitWriter w;
    w.bits(1, 1), w.bits(1, 2), w.fixedSymbol('a'), w.fixedSymbol(286), w.fixedSymbol(256);
    cases.push_back({"length symbol 286", w.bytes(), Inflate64Status::BadData});
  }
  {
    BitWriter w;  // dynamic block whose code-length code gives 19 codes of length 1: over-subscribed
    w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(0, 5), w.bits(15, 4);
    for (int i = 0; i < 19; ++i) w.bits(1, 3);
    w.bits(0, 16);
    cases.push_back({"over-subscribed code", w.bytes(), Inflate64Status::BadData});
  }
  {
    BitWriter w;  // dynamic block starting with "repeat the previous length"
    w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(0, 5), w.bits(0, 4);
    w.bits(1, 3), w.bits(0, 3), w.bits(0, 3), w.bits(1, 3);  // lengths of 16 and 0: one bit each
    w.code(1, 1), w.bits(0, 2);  // 16 (the second of the two one-bit codes) first
    w.bits(0, 32);
    cases.push_back({"repeat with nothing to repeat", w.bytes(), Inflate64Status::BadData});
  }
  cases.push_back({"cut in the stored block", good.stream.substr(0, 30000), Inflate64Status::Truncated});
  cases.push_back({"cut in the last block", good.stream.substr(0, good.stream.size() - 2), Inflate64Status::Truncated});
  cases.push_back({"empty input", std::string(), Inflate64Status::Truncated});
  cases.push_back({"more output than allowed", good.stream, Inflate64Status::BadData, 60000});
  for (size_t i = 0; i < cases.size(); ++i) {
    Result r = Inflate(cases[i].stream, 3, cases[i].limit);
    EXPECT_EQ(r.status, cases[i].want) << "case " << i << ": " << cases[i].what;
  }
  // Refused output stops the decoder at once.
  class Refusing final : public ByteSink {
   public:
    [[nodiscard]] bool write(const uint8_t *, size_t) override { return false; }
  } refusing;
  SlowSource in(good.stream, 1 << 20);
  uint64_t produced = 1;
  EXPECT_EQ(Inflate64(in, refusing, UINT64_MAX, &produced), Inflate64Status::WriteError);
  EXPECT_EQ(produced, 0u);
}

// Data whose 3 000-byte pieces come again 35-60 KiB later, amid random bytes and text.
std::string FarRepeats(size_t size, uint32_t seed) {
  std::string out;
  uint32_t s = seed;
  while (out.size() < size) {
    s = s * 1103515245u + 12345u;
    const std::string piece = RandomBytes(3000, s);
    out += piece;
    out += RandomBytes(35000 + (s >> 8) % 25000, s + 1);
    out += piece;
    out += Words(20000, s + 2);
  }
  return out;
}

uint16_t Le16(const std::string &b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

TEST(Deflate64, StreamsWrittenBy7Zip) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const std::string data = FarRepeats(1500000, 3);
  WriteFile(root / "far.bin", data);
  ASSERT_EQ(RunIn(root, "7zz a -tzip -mm=Deflate64 -mx=9 a.zip far.bin >/dev/null"), 0);
  const std::string zip = ReadFile(root / "a.zip");
  ASSERT_GT(zip.size(), 30u);
  ASSERT_EQ(Le16(zip, 8), 9) << "7zz did not write Deflate64";
  const std::string stream = zip.substr(30 + Le16(zip, 26) + Le16(zip, 28));
  for (size_t step : {size_t{1000}, size_t{1} << 20}) {
    Result r = Inflate(stream, step, data.size());
    ASSERT_EQ(r.status, Inflate64Status::Ok) << "step " << step;
    EXPECT_TRUE(r.out == data) << "step " << step;
    EXPECT_GT(r.counts.distance30, 0u);
    EXPECT_GT(r.counts.distance31, 0u);
  }
  // One byte changed somewhere in the compressed data is never taken for sound output.
  for (size_t i = 0; i < 8; ++i) {
    std::string bad = stream;
    bad[bad.size() / 9 * (i + 1)] ^= 0x10;
    Result r = Inflate(bad, 1 << 20, data.size());
    EXPECT_FALSE(r.status == Inflate64Status::Ok && r.out == data) << "case " << i;
  }
}

}  // namespace
