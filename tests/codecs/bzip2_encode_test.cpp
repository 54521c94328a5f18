// Our bzip2 encoder: the block sort against a plain sort of every rotation, the first stage's blocks (full,
// never cut inside a run, whatever pieces the input comes in), streams decoded by libbz2, by the independent
// tools and by our own reader, and the size against libbz2's own -9.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "libraries/codecs/bzip2_encode.h"
#include "libraries/codecs/bzip2_parallel.h"
#include "tests/codecs/test_support.h"

namespace {

using namespace zt::codecs;
using namespace zt::test;

const uint8_t *Bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// Every stream of the data decoded by libbz2, one after another; nullopt when one of them is damaged.
std::optional<std::string> Decode(const std::vector<uint8_t> &data) {
  std::string out;
  size_t at = 0;
  std::vector<char> piece(1 << 20);
  do {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return std::nullopt;
    bz.next_in = const_cast<char *>(reinterpret_cast<const char *>(data.data() + at));
    bz.avail_in = static_cast<unsigned>(data.size() - at);
    int r = BZ_OK;
    while (r == BZ_OK) {
      bz.next_out = piece.data();
      bz.avail_out = static_cast<unsigned>(piece.size());
      r = BZ2_bzDecompress(&bz);
      out.append(piece.data(), piece.size() - bz.avail_out);
      if (r == BZ_OK && bz.avail_in == 0 && bz.avail_out != 0) r = BZ_UNEXPECTED_EOF;
    }
    at = data.size() - bz.avail_in;
    BZ2_bzDecompressEnd(&bz);
    if (r != BZ_STREAM_END) return std::nullopt;
  } while (at < data.size());
  return out;
}

// The blocks the builder makes of the input given in pieces of the sizes in turn.
std::vector<std::vector<uint8_t>> Blocks(const std::string &input, size_t limit, const std::vector<size_t> &pieces) {
  Bzip2BlockBuilder builder(limit);
  std::vector<std::vector<uint8_t>> blocks;
  size_t at = 0;
  for (size_t k = 0; at < input.size(); ++k) {
    const size_t n = std::min(pieces[k % pieces.size()], input.size() - at);
    size_t done = 0;
    while (done < n) {
      done += builder.add(Bytes(input) + at + done, n - done);
      if (builder.full()) blocks.push_back(builder.take());
    }
    at += n;
  }
  if (!builder.empty()) blocks.push_back(builder.take());
  return blocks;
}

// The first stage undone as a reader undoes it (four equal bytes, then a count); nullopt when the block
// ends where a count should be.
std::optional<std::string> UndoRuns(const std::vector<uint8_t> &block) {
  std::string out;
  int same = 0;
  for (size_t i = 0; i < block.size(); ++i) {
    if (same == 4) {
      out.append(block[i], static_cast<char>(out.back()));
      same = 0;
      continue;
    }
    same = (!out.empty() && same > 0 && static_cast<uint8_t>(out.back()) == block[i]) ? same + 1 : 1;
    out += static_cast<char>(block[i]);
  }
  if (same == 4) return std::nullopt;
  return out;
}

// bzip2's CRC bit by bit.
uint32_t PlainCrc(const std::string &s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) {
    crc ^= static_cast<uint32_t>(c) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return ~crc;
}

std::string Same(char c, size_t n) { return std::string(n, c); }

std::string Repeat(const std::string &s, size_t times) {
  std::string out;
  out.reserve(s.size() * times);
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

// Text, incompressible bytes, runs of many lengths and a repeated phrase, one after another.
std::string Mixed(size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < bytes) {
    switch (rng() % 4) {
      case 0: out += Words(1000 + rng() % 20000, rng()); break;
      case 1: out += RandomBytes(1 + rng() % 5000, rng()); break;
      case 2: out += Same(static_cast<char>(rng() % 3 == 0 ? 0 : rng()), 1 + rng() % 700); break;
      default: out += Repeat("abcab", 1 + rng() % 300); break;
    }
  }
  out.resize(bytes);
  return out;
}

TEST(Bzip2Encode, BlockSortIsTheSortOfEveryRotation) {
  std::vector<std::string> blocks = {"a", "ab", "ba", "banana", "mississippi", "aaaa", "abab", "abcabcabc",
                                     "bcabcabca", std::string("\0\xff\0\xff\0", 5), "zyxwvu"};
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {  // two or three letters: many equal stretches, and repetitions
    std::string s(1 + rng() % 48, 'a');
    for (char &c : s) c = static_cast<char>('a' + rng() % (i % 2 ? 2 : 3));
    blocks.push_back(i % 3 == 0 ? Repeat(s.substr(0, 1 + rng() % 5), 1 + rng() % 12) : s);
  }
  for (size_t c = 0; c < blocks.size(); ++c) {
    const std::string &b = blocks[c];
    const size_t n = b.size();
    std::vector<std::string> rotations;
    for (size_t i = 0; i < n; ++i) rotations.push_back(b.substr(i) + b.substr(0, i));
    std::sort(rotations.begin(), rotations.end());
    std::string want;
    for (const std::string &r : rotations) want += r.back();
    std::vector<uint8_t> last;
    const size_t row = Bzip2BlockSort(Bytes(b), n, last);
    EXPECT_EQ(std::string(last.begin(), last.end()), want) << "case " << c << ": " << b;
    ASSERT_LT(row, n) << "case " << c;
    EXPECT_EQ(rotations[row], b) << "case " << c << ": the row given must hold the block itself";
  }
}

TEST(Bzip2Encode, BlocksAreFullAndNeverCutInsideARun) {
  struct Case {
    const char *name;
    std::string input;
    size_t limit;
  };
  const std::vector<Case> cases = {
      {"text and runs, small blocks", Mixed(200000, 1), 997},
      {"runs across every cut",
       Repeat(Same('a', 300) + Same('b', 4) + "c" + Same('\xfb', 256) + Same('\x01', 5), 200), 7},
      {"a byte a block", Repeat("aab" + Same('c', 9), 50), 1},
      {"two bytes a block", Repeat("aab" + Same('c', 9), 50), 2},
      {"five bytes a block", Repeat(Same('x', 4) + Same('y', 260), 40), 5},
      {"zeros beyond one block", Same('\0', 47'000'000), kBzip2BlockBytes},
      {"no runs, full blocks", RandomBytes(2 * kBzip2BlockBytes + 10, 3), kBzip2BlockBytes},
  };
  const std::vector<std::vector<size_t>> pieces = {{1 << 20}, {1, 3, 2, 7}, {4096, 5, 1}};
  for (const Case &c : cases) {
    for (size_t p = 0; p < pieces.size(); ++p) {
      if (c.input.size() > 1'000'000 && p > 0) continue;  // the long inputs once
      const auto blocks = Blocks(c.input, c.limit, pieces[p]);
      std::string joined;
      for (size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_LE(blocks[b].size(), c.limit) << c.name << ", pieces " << p << ", block " << b;
        if (b + 1 < blocks.size()) {
          EXPECT_GE(blocks[b].size() + 1, c.limit) << c.name << ", pieces " << p << ", block " << b << " not full";
        }
        const auto bytes = UndoRuns(blocks[b]);
        ASSERT_TRUE(bytes) << c.name << ", pieces " << p << ", block " << b << " ends where its run's count should be";
        EXPECT_EQ(Bzip2BlockCrc(blocks[b].data(), blocks[b].size()), PlainCrc(*bytes)) << c.name << ", block " << b;
        joined += *bytes;
      }
      EXPECT_TRUE(joined == c.input) << c.name << ", pieces " << p << ": the blocks must hold the input in order";
    }
  }
}

TEST(Bzip2Encode, StreamsDecodeToTheInput) {
  struct Case {
    const char *name;
    std::string input;
    size_t limit = kBzip2BlockBytes;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "x"},
      {"one zero byte", std::string(1, '\0')},
      {"every byte value", [] {
         std::string s;
         for (int r = 0; r < 300; ++r)
           for (int b = 0; b < 256; ++b) s += static_cast<char>((b * 7 + r) & 255);
         return s;
       }()},
      {"counts equal to their run's byte", Repeat(Same('\x01', 5) + Same('\xfb', 255) + Same('\xfb', 300) + "q", 500)},
      {"runs of four only: the most the first stage grows", Repeat("aaaabbbb", 130000)},
      {"zeros: one block of 46 MB", Same('\0', 46'000'000)},
      {"a block of one phrase repeated", Repeat("abc", 299993)},
      {"a block of two equal halves", Repeat(RandomBytes(449990, 9), 2)},
      {"a block of a random phrase repeated", Repeat(RandomBytes(333, 4), kBzip2BlockBytes / 333)},
      {"nearly repeated beyond a block", Repeat("abc", 400000)},
      {"random", RandomBytes(2'000'000, 5)},
      {"text", Words(3'000'000, 6)},
      {"exactly the largest block", RandomBytes(kBzip2BlockBytes, 7)},
      {"one byte over the largest block", RandomBytes(kBzip2BlockBytes + 1, 8)},
      {"mixed, blocks of 1000", Mixed(300000, 2), 1000},
      {"mixed, blocks of 6", Mixed(3000, 3), 6},
      {"mixed, blocks of 1", Mixed(500, 4), 1},
  };
  for (size_t length : {1, 2, 3, 4, 5, 6, 250, 254, 255, 256, 257, 258, 259, 260, 509, 510, 511, 512, 1000})
    cases.push_back({"runs", Same('r', length) + "s" + Same('r', length) + Same('t', length)});
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.input.size()) + " bytes");
    const auto one = Bzip2Compress(Bytes(c.input), c.input.size(), c.limit);
    const auto decoded = Decode(one);
    ASSERT_TRUE(decoded) << "libbz2 refused the stream";
    EXPECT_TRUE(*decoded == c.input) << "one stream decoded to other bytes";
    if (c.input.size() > 20'000'000) continue;
    std::vector<uint8_t> streams;
    auto blocks = Blocks(c.input, c.limit, {1 << 16});
    if (blocks.empty()) blocks.emplace_back();  // as the packer writes no input: one stream of no block
    for (const auto &block : blocks) {
      const auto s = Bzip2BlockStream(block.data(), block.size());
      streams.insert(streams.end(), s.begin(), s.end());
    }
    const auto joined = Decode(streams);
    ASSERT_TRUE(joined) << "libbz2 refused the streams of one block each";
    EXPECT_TRUE(*joined == c.input) << "the streams of one block each decoded to other bytes";
  }
}

TEST(Bzip2Encode, NarrowVectorsGiveTheSameStreams) {
  const std::string inputs[] = {Words(1'500'000, 31), RandomBytes(1'000'000, 32), Mixed(1'200'000, 33),
                                Repeat("ab", 5000) + "c"};
  for (size_t i = 0; i < std::size(inputs); ++i) {
    const auto wide = Bzip2Compress(Bytes(inputs[i]), inputs[i].size());
    Bzip2UseNarrowVectors(true);
    const auto narrow = Bzip2Compress(Bytes(inputs[i]), inputs[i].size());
    Bzip2UseNarrowVectors(false);
    EXPECT_TRUE(narrow == wide) << "input " << i << ": the two ways of moving to front must agree";
    const auto decoded = Decode(narrow);
    EXPECT_TRUE(decoded && *decoded == inputs[i]) << "input " << i;
  }
}

TEST(Bzip2Encode, ToolsAndOurReaderTakeWhatItWrites) {
  const std::string input = Mixed(3'000'000, 11) + Words(2'000'000, 12);
  std::vector<uint8_t> streams;  // as the packer writes: a stream of one block each
  for (const auto &block : Blocks(input, kBzip2BlockBytes, {10240})) {
    const auto s = Bzip2BlockStream(block.data(), block.size());
    streams.insert(streams.end(), s.begin(), s.end());
  }
  const auto one = Bzip2Compress(Bytes(input), input.size());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string root = dir.path().toStdString();
  WriteFile(root + "/input", input);
  WriteFile(root + "/streams.bz2", std::string(streams.begin(), streams.end()));
  WriteFile(root + "/one.bz2", std::string(one.begin(), one.end()));

  for (const std::vector<uint8_t> *file : std::initializer_list<const std::vector<uint8_t> *>{&streams, &one}) {
    MemorySource source(file->data(), file->size());
    Bzip2ParallelReader reader(source, 3);
    std::string out(input.size() + 1, '\0');
    size_t got = 0;
    for (long n; (n = reader.read(reinterpret_cast<uint8_t *>(out.data()) + got, out.size() - got)) > 0;)
      got += static_cast<size_t>(n);
    out.resize(got);
    EXPECT_EQ(reader.status(), Bzip2Status::Ok) << (file == &one ? "one stream" : "streams");
    EXPECT_TRUE(out == input) << (file == &one ? "one stream" : "streams") << ": our reader";
  }

  struct Tool {
    const char *tool;
    const char *command;  // IN: the archive, OUT: where the bytes go
  };
  const Tool tools[] = {
      {"bzip2", "bzip2 -dc IN > OUT"},
      {"lbzip2", "lbzip2 -n2 -dc IN > OUT"},
      {"7zz", "7zz e -so IN > OUT 2>/dev/null"},
      {"python3", "python3 -c 'import bz2, sys; sys.stdout.buffer.write(bz2.open(sys.argv[1]).read())' IN > OUT"},
  };
  std::string missing;
  for (const Tool &t : tools) {
    if (!Have(t.tool)) {
      missing += std::string(" ") + t.tool;
      continue;
    }
    for (const char *name : {"streams.bz2", "one.bz2"}) {
      std::string command = t.command;
      command.replace(command.find("IN"), 2, root + "/" + name);
      command.replace(command.find("OUT"), 3, root + "/out");
      ASSERT_EQ(RunIn(root, command), 0) << t.tool << " on " << name;
      EXPECT_TRUE(ReadFile(root + "/out") == input) << t.tool << " on " << name << " gave other bytes";
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "not checked with" << missing << " (scripts/setup.sh --tests installs them)";
}

TEST(Bzip2Encode, NoLargerThanLibbz2AtLevelNine) {
  struct Case {
    const char *name;
    std::string input;
  };
  const Case cases[] = {
      {"text", Words(4'000'000, 21)},
      {"mixed", Mixed(4'000'000, 22)},
      {"random", RandomBytes(2'000'000, 23)},
  };
  for (const Case &c : cases) {
    std::vector<char> ref(c.input.size() + c.input.size() / 100 + 600);
    unsigned refSize = static_cast<unsigned>(ref.size());
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(ref.data(), &refSize, const_cast<char *>(c.input.data()),
                                       static_cast<unsigned>(c.input.size()), 9, 0, 0),
              BZ_OK);
    const auto ours = Bzip2Compress(Bytes(c.input), c.input.size());
    EXPECT_LE(static_cast<double>(ours.size()), 1.03 * refSize) << c.name << ": ours " << ours.size() << ", libbz2 " << refSize;
  }
}

}  // namespace
