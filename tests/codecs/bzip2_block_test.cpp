// Our bzip2 block decoder against libbz2: the blocks libbz2 writes decode to their input, every flipped bit
// of a block is accepted or rejected as libbz2 does and decodes to the same bytes up to where libbz2 stops,
// damage is told apart from a block cut short, and randomised blocks still come back through the reader.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "libraries/codecs/bzip2_block.h"
#include "libraries/codecs/bzip2_parallel.h"
#include "tests/codecs/test_support.h"

namespace {

using zt::codecs::Bzip2BlockDecoder;
using Result = zt::codecs::Bzip2BlockDecoder::Result;

using zt::test::Bzip2Compress;

// libbz2 on one stream: what it handed out, and whether it reached the stream's end.
struct Reference {
  std::string bytes;
  bool whole = false;
};
Reference Libbz2(const std::string &stream) {
  Reference ref;
  bz_stream bz{};
  EXPECT_EQ(BZ2_bzDecompressInit(&bz, 0, 0), BZ_OK);
  bz.next_in = const_cast<char *>(stream.data());
  bz.avail_in = static_cast<unsigned>(stream.size());
  std::vector<char> buf(1 << 16);
  for (;;) {
    bz.next_out = buf.data();
    bz.avail_out = static_cast<unsigned>(buf.size());
    const unsigned before = bz.avail_in;
    const int r = BZ2_bzDecompress(&bz);
    ref.bytes.append(buf.data(), buf.size() - bz.avail_out);
    if (r == BZ_STREAM_END) ref.whole = true;
    if (r != BZ_OK || (bz.avail_out == buf.size() && bz.avail_in == before)) break;
  }
  BZ2_bzDecompressEnd(&bz);
  return ref;
}

struct Ours {
  Result result = Result::Damaged;
  std::string bytes;
  bool runsDamaged = false;  // produce() said so
  bool crcMatches = false;
  uint64_t symbolsEnd = 0;
  [[nodiscard]] bool whole() const { return result == Result::Ok && !runsDamaged && crcMatches; }
};

// Decodes the block whose bits are [bit, endBit) of file (bit: at its mark), as the reader gives them.
Ours Decode(Bzip2BlockDecoder &decoder, const std::string &file, uint64_t bit, uint64_t endBit, int level) {
  std::vector<uint8_t> data(file.begin(), file.begin() + static_cast<long>((endBit + 7) / 8));
  data.resize(data.size() + Bzip2BlockDecoder::kPadding, 0);
  Ours ours;
  ours.result = decoder.read(data.data(), bit + 48, endBit, level);
  ours.symbolsEnd = decoder.symbolsEnd();
  if (ours.result != Result::Ok) return ours;
  std::vector<uint8_t> piece(1000);  // small, so that runs and chunks cross pieces
  for (;;) {
    const long n = decoder.produce(piece.data(), piece.size());
    if (n < 0) {
      ours.runsDamaged = true;
      break;
    }
    if (n == 0) break;
    ours.bytes.append(reinterpret_cast<const char *>(piece.data()), static_cast<size_t>(n));
  }
  ours.crcMatches = decoder.crcMatches();
  return ours;
}

std::vector<zt::codecs::Bzip2Mark> Marks(const std::string &file) {
  std::vector<zt::codecs::Bzip2Mark> marks;
  zt::codecs::FindBzip2Marks(reinterpret_cast<const uint8_t *>(file.data()), file.size(), file.size() * 8, 0, marks);
  return marks;
}

// Every block of a file of libbz2 streams, one after another, each from its mark to the next one (or a later
// one, when the next was a chance pattern inside the block).
std::string DecodeFile(const std::string &file, int &blocks) {
  Bzip2BlockDecoder decoder;
  const auto marks = Marks(file);
  std::string out;
  blocks = 0;
  int level = file[3] - '0';
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].end) {
      const uint64_t next = (marks[i].bit + 80 + 7) / 8;
      if (next + 4 <= file.size()) level = file[next + 3] - '0';
      continue;
    }
    for (size_t j = i + 1; j < marks.size(); ++j) {
      const Ours block = Decode(decoder, file, marks[i].bit, marks[j].bit, level);
      if (block.result == Result::NeedsMore) continue;
      EXPECT_TRUE(block.whole()) << "block at bit " << marks[i].bit;
      out += block.bytes;
      ++blocks;
      i = j - 1;
      break;
    }
  }
  return out;
}

std::string Runs(const std::vector<std::pair<size_t, char>> &runs) {
  std::string s;
  for (const auto &[n, c] : runs) s.append(n, c);
  return s;
}

TEST(Bzip2Block, BlocksDecodeToWhatLibbz2Packed) {
  std::mt19937 rng(7);
  std::string allBytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
  std::string random(99500, '\0');
  for (char &c : random) c = static_cast<char>(rng());
  std::string text;
  while (text.size() < 1'500'000) text += "bzip2 ブロック " + std::to_string(rng() % 5000) + (rng() % 7 ? " " : "\n");
  // Runs of four and more are cut into a count by the first stage: lengths around 4 and 255+4, and at the
  // very end of the data.
  std::string edges;
  for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 254, 255, 256, 258, 259, 260, 263, 1000})
    edges += Runs({{n, 'x'}, {1, 'y'}, {n, 'y'}});
  struct Case {
    const char *name;
    std::string data;
    int level;
    int blocks;
  };
  const Case cases[] = {
      {"nothing", "", 9, 0},
      {"one byte", "A", 9, 1},
      {"every byte value", allBytes, 9, 1},
      {"runs around the run-length limits", edges, 9, 1},
      {"ending in a run of four", Runs({{10, 'a'}, {4, 'z'}}), 9, 1},
      {"ending in a run of 259", Runs({{10, 'a'}, {259, 'z'}}), 9, 1},
      {"random bytes, level 1 blocks", random, 1, 1},
      {"a run across level 1 blocks", random.substr(0, 99000) + Runs({{70000, 'q'}, {150000, 'r'}, {3, 's'}}) + random, 1, 3},
      {"text in level 9 blocks", text, 9, 2},
      {"text in level 1 blocks", text.substr(0, 400000), 1, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int blocks = 0;
    const std::string got = DecodeFile(Bzip2Compress(c.data, c.level), blocks);
    EXPECT_GE(blocks, c.blocks);
    EXPECT_EQ(got.size(), c.data.size());
    EXPECT_TRUE(got == c.data);
  }
  // Two streams of different levels, one after the other.
  int blocks = 0;
  EXPECT_TRUE(DecodeFile(Bzip2Compress(text, 9) + Bzip2Compress(random, 2), blocks) == text + random);
  EXPECT_EQ(blocks, 3);
}

// Every bit of a block's tables, and a sample of its coded symbols, flipped in turn (past the randomised bit,
// whose blocks go to libbz2): ours accepts exactly what
// libbz2 accepts, and where libbz2 hands out bytes before it finds the damage (a CRC, the run lengths),
// ours decodes the same bytes.
TEST(Bzip2Block, FlippedBitsAreTakenAsLibbz2TakesThem) {
  std::mt19937 rng(3);
  std::string data;
  while (data.size() < 30000) data += std::string(1 + rng() % 6, static_cast<char>('a' + rng() % 20)) + " ";
  const std::string good = Bzip2Compress(data, 9);
  const auto marks = Marks(good);
  ASSERT_EQ(marks.size(), 2u);
  ASSERT_TRUE(marks[1].end);
  const uint64_t endBit = marks[1].bit;
  Bzip2BlockDecoder decoder;
  int acceptedByBoth = 0, bytesCompared = 0;
  for (uint64_t bit = 80 + 33; bit < endBit; bit += bit < 2500 ? 1 : 37) {
    std::string bad = good;
    bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (0x80 >> (bit % 8)));
    const Reference ref = Libbz2(bad);
    const Ours ours = Decode(decoder, bad, 32, endBit, 9);
    ASSERT_EQ(ours.whole(), ref.whole) << "bit " << bit;
    if (ours.whole()) {
      ++acceptedByBoth;
      ASSERT_TRUE(ours.bytes == ref.bytes) << "bit " << bit;
    } else if (ours.result == Result::Ok) {
      // libbz2 hands out a block before it checks the CRC; when a run length is missing, it drops what it
      // decoded in that call, or writes a run of a length it takes from elsewhere before it stops.
      ++bytesCompared;
      const size_t common = std::min(ours.bytes.size(), ref.bytes.size());
      if (ours.runsDamaged)
        ASSERT_EQ(ours.bytes.compare(0, common, ref.bytes, 0, common), 0) << "bit " << bit;
      else
        ASSERT_TRUE(ours.bytes == ref.bytes) << "bit " << bit;
    } else if (!ref.bytes.empty()) {
      // libbz2 decoded the symbols too and then found no mark where the block ended.
      ASSERT_EQ(ours.result, Result::Damaged) << "bit " << bit;
      ASSERT_NE(ours.symbolsEnd, endBit) << "bit " << bit;
    }
  }
  // Bits in the symbols that turn one symbol into another of the same length.
  EXPECT_GT(acceptedByBoth + bytesCompared, 50);
}

TEST(Bzip2Block, DamageAndBlocksCutShortAreToldApart) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += "line " + std::to_string(i * 7919 % 1000) + "\n";
  const std::string good = Bzip2Compress(data, 9);
  const auto marks = Marks(good);
  ASSERT_EQ(marks.size(), 2u);
  const uint64_t endBit = marks[1].bit;
  // origPtr is the 24 bits after the CRC and the randomised bit.
  const auto withOrigPtr = [&](uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 24; ++i) {
      const uint64_t bit = 113 + i;
      const auto mask = static_cast<char>(0x80 >> (bit % 8));
      s[bit / 8] = static_cast<char>((v >> (23 - i) & 1) ? (s[bit / 8] | mask) : (s[bit / 8] & ~mask));
    }
    return s;
  };
  std::string crc = good;
  crc[12] = static_cast<char>(crc[12] ^ 1);
  struct Case {
    const char *name;
    std::string file;
    uint64_t end;
    Result result;
    bool crcMatches;
  };
  const Case cases[] = {
      {"whole", good, endBit, Result::Ok, true},
      {"origPtr at the block's size", withOrigPtr(static_cast<uint32_t>(data.size())), endBit, Result::Damaged, false},
      {"origPtr past any block", withOrigPtr(0xFFFFFF), endBit, Result::Damaged, false},
      {"the stored CRC", crc, endBit, Result::Ok, false},
      {"cut in the symbols", good, endBit - 100, Result::NeedsMore, false},
      {"cut in the header", good, 32 + 48 + 40, Result::NeedsMore, false},
      {"followed by more bits before the next mark", good + std::string(4, '\0'), endBit + 9, Result::Damaged, false},
  };
  Bzip2BlockDecoder decoder;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Ours ours = Decode(decoder, c.file, 32, c.end, 9);
    EXPECT_EQ(ours.result, c.result);
    EXPECT_EQ(ours.crcMatches, c.crcMatches);
    EXPECT_EQ(ours.bytes == data, c.result == Result::Ok);
    if (c.end == endBit) {
      EXPECT_EQ(Libbz2(c.file).whole, c.crcMatches);
    }
  }
}

void PutBits(std::string &s, uint64_t bit, uint32_t v, int n) {
  for (int i = 0; i < n; ++i, ++bit) {
    const auto mask = static_cast<char>(0x80 >> (bit % 8));
    s[bit / 8] = static_cast<char>((v >> (n - 1 - i) & 1) ? (s[bit / 8] | mask) : (s[bit / 8] & ~mask));
  }
}

// bzip2 0.9.0 randomised blocks it could not sort quickly; libbz2 still reads them, and so must we. A block
// libbz2 wrote, its randomised bit set and its CRCs made right, is one such block.
TEST(Bzip2Block, RandomisedBlocksStillDecode) {
  std::mt19937 rng(11);
  std::string data(20000, '\0');
  for (char &c : data) c = static_cast<char>('a' + rng() % 26);
  std::string file = Bzip2Compress(data, 9);
  file[14] = static_cast<char>(file[14] | 0x80);
  const std::string expected = Libbz2(file).bytes;  // handed out before the CRC was found wrong
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(expected != data);
  const uint32_t crc = ~zt::codecs::Bzip2CrcUpdate(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(expected.data()),
                                                  expected.size());
  const auto marks = Marks(file);
  ASSERT_EQ(marks.size(), 2u);
  PutBits(file, 80, crc, 32);
  PutBits(file, marks[1].bit + 48, crc, 32);  // the stream's CRC, of its one block
  const Reference ref = Libbz2(file);
  ASSERT_TRUE(ref.whole);
  ASSERT_TRUE(ref.bytes == expected);

  Bzip2BlockDecoder decoder;
  EXPECT_EQ(Decode(decoder, file, 32, marks[1].bit, 9).result, Result::Randomised);
  for (unsigned threads : {1u, 3u}) {
    zt::codecs::MemorySource source(reinterpret_cast<const uint8_t *>(file.data()), file.size());
    zt::codecs::Bzip2ParallelReader reader(source, threads);
    std::string got(expected.size() + 10, '\0');
    const long n = reader.read(reinterpret_cast<uint8_t *>(got.data()), got.size());
    EXPECT_EQ(n, static_cast<long>(expected.size()));
    got.resize(static_cast<size_t>(std::max(n, 0L)));
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(reader.status(), zt::codecs::Bzip2Status::Ok);
  }
}

TEST(Bzip2Block, CrcIsBzip2sInAnyPieces) {
  const std::string check = "123456789";  // CRC-32/BZIP2 of it: 0xFC891918
  const auto *p = reinterpret_cast<const uint8_t *>(check.data());
  EXPECT_EQ(~zt::codecs::Bzip2CrcUpdate(0xFFFFFFFFu, p, check.size()), 0xFC891918u);
  std::string longer;
  for (int i = 0; i < 1000; ++i) longer.push_back(static_cast<char>(i * 31 + 7));
  const auto *q = reinterpret_cast<const uint8_t *>(longer.data());
  const uint32_t whole = zt::codecs::Bzip2CrcUpdate(0xFFFFFFFFu, q, longer.size());
  for (size_t cut : {0, 1, 7, 8, 9, 500, 999}) {
    const uint32_t first = zt::codecs::Bzip2CrcUpdate(0xFFFFFFFFu, q, cut);
    EXPECT_EQ(zt::codecs::Bzip2CrcUpdate(first, q + cut, longer.size() - cut), whole) << cut;
  }
}

}  // namespace
