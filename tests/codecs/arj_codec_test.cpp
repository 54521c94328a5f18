// The ARJ reader and decoder of libraries/codecs on archives that Debian's arj makes at run time (every
// method, inputs chosen to reach long matches, many Huffman blocks and stored fallbacks), on archives with
// one byte changed, and on archives written by tests/codecs/test_support for what arj cannot make.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <string>

#include "libraries/codecs/arj_archive.h"
#include "libraries/codecs/file_stream.h"
#include "tests/codecs/test_support.h"

namespace {

using namespace zt::codecs;
using namespace zt::test;

struct Decoded {
  ArjStatus open = ArjStatus::NotArj;
  ArjStatus walk = ArjStatus::End;  // what ended the walk
  std::map<std::string, std::string> files;
  std::map<std::string, ArjStatus> status;
  std::map<std::string, int> method;
};

Decoded DecodeAll(const std::string &archive) {
  Decoded d;
  MemorySource src(reinterpret_cast<const uint8_t *>(archive.data()), archive.size());
  ArjArchive a(src);
  d.open = a.open();
  if (d.open != ArjStatus::Ok) return d;
  for (;;) {
    ArjHeader h;
    d.walk = a.next(h);
    if (d.walk != ArjStatus::Ok) break;
    MemorySink sink;
    d.status[h.name] = a.extract(h, sink);
    d.files[h.name] = std::string(sink.bytes.begin(), sink.bytes.end());
    d.method[h.name] = h.method;
  }
  return d;
}

// The inputs every method is tried on.
std::map<std::string, std::string> Inputs() {
  std::string zeros(200000, '\0');
  std::string pattern;
  for (int i = 0; i < 40000; ++i) pattern += "abcab"[i % 5];
  return {
      {"empty", ""},
      {"one", "x"},
      {"words", Words(300000, 1)},
      {"long", Words(2600000, 2)},  // many blocks, distances beyond 26 KiB
      {"zeros", zeros},             // overlapping matches of the longest length
      {"pattern", pattern},
      {"random", RandomBytes(70000, 3)},  // arj falls back to storing it
  };
}

class ArjCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("arj")) GTEST_SKIP() << "Debian's arj is not installed";
    ASSERT_TRUE(m_dir.isValid());
    m_root = m_dir.path().toStdString();
  }
  // Makes x.arj with arj from the inputs; returns its bytes.
  std::string MakeArchive(const std::string &switches, const std::map<std::string, std::string> &inputs) {
    std::string names;
    for (const auto &[name, bytes] : inputs) {
      WriteFile(m_root / "src" / name, bytes);
      names += " " + name;
    }
    fs::remove(m_root / "x.arj");
    EXPECT_EQ(RunIn(m_root / "src", "arj a -y " + switches + " ../x.arj" + names), 0) << switches;
    return ReadFile(m_root / "x.arj");
  }
  QTemporaryDir m_dir;
  fs::path m_root;
};

TEST_F(ArjCodec, EveryMethodDecodesToTheSourceBytes) {
  const auto inputs = Inputs();
  for (int m = 0; m <= 4; ++m) {
    Decoded d = DecodeAll(MakeArchive("-m" + std::to_string(m), inputs));
    ASSERT_EQ(d.open, ArjStatus::Ok) << "method " << m;
    EXPECT_EQ(d.walk, ArjStatus::End) << "method " << m;
    for (const auto &[name, bytes] : inputs) {
      ASSERT_EQ(d.status.count(name), 1u) << "method " << m << " " << name;
      EXPECT_EQ(d.status[name], ArjStatus::Ok) << "method " << m << " " << name;
      EXPECT_TRUE(d.files[name] == bytes) << "method " << m << " " << name << ": output differs";
    }
    // Otherwise the method under test was never exercised.
    EXPECT_EQ(d.method["long"], m) << "method " << m;
  }
}

TEST_F(ArjCodec, LargerHuffmanBufferAndMaximumMode) {
  const std::map<std::string, std::string> inputs{{"long", Words(2600000, 7)}};
  for (const char *switches : {"-m1 -jm", "-m1 -jh65535", "-m2 -jm"}) {
    Decoded d = DecodeAll(MakeArchive(switches, inputs));
    ASSERT_EQ(d.open, ArjStatus::Ok) << switches;
    EXPECT_EQ(d.status["long"], ArjStatus::Ok) << switches;
    EXPECT_TRUE(d.files["long"] == inputs.at("long")) << switches;
  }
}

TEST_F(ArjCodec, ChangedDataByteIsNeverReportedAsGood) {
  const std::map<std::string, std::string> inputs{{"words", Words(300000, 4)}};
  for (int m = 0; m <= 4; ++m) {
    std::string archive = MakeArchive("-m" + std::to_string(m), inputs);
    MemorySource src(reinterpret_cast<const uint8_t *>(archive.data()), archive.size());
    ArjArchive a(src);
    ASSERT_EQ(a.open(), ArjStatus::Ok);
    ArjHeader h;
    ASSERT_EQ(a.next(h), ArjStatus::Ok);
    for (uint64_t at : {h.dataOffset, h.dataOffset + h.compressedSize / 2, h.dataOffset + h.compressedSize - 1}) {
      std::string bad = archive;
      bad[at] = static_cast<char>(bad[at] ^ 0x5A);
      Decoded d = DecodeAll(bad);
      ASSERT_EQ(d.open, ArjStatus::Ok);
      // A change in the last byte's padding bits leaves the data as it was; anything else must be caught.
      bool same = d.status["words"] == ArjStatus::Ok && d.files["words"] == inputs.at("words");
      EXPECT_TRUE(same || d.status["words"] == ArjStatus::BadData || d.status["words"] == ArjStatus::CrcMismatch)
          << "method " << m << " byte " << at << ": " << ArjStatusText(d.status["words"]);
    }
  }
}

TEST_F(ArjCodec, ChangedOrCutHeaderStopsTheWalk) {
  std::string archive = MakeArchive("-m1", {{"a", Words(5000, 5)}, {"b", Words(5000, 6)}});
  MemorySource src(reinterpret_cast<const uint8_t *>(archive.data()), archive.size());
  ArjArchive a(src);
  ASSERT_EQ(a.open(), ArjStatus::Ok);
  ArjHeader first;
  ASSERT_EQ(a.next(first), ArjStatus::Ok);

  std::string bad = archive;
  bad[first.headerOffset + 20] ^= 0x01;  // inside the first member's basic header (its sizes)
  Decoded d = DecodeAll(bad);
  EXPECT_EQ(d.open, ArjStatus::Ok);
  EXPECT_EQ(d.walk, ArjStatus::BadHeader);
  EXPECT_TRUE(d.files.empty());

  // Cut inside the first member's data: the header promises more than there is.
  d = DecodeAll(archive.substr(0, first.dataOffset + first.compressedSize / 2));
  EXPECT_EQ(d.walk, ArjStatus::BadHeader);

  // A changed main header leaves nothing that looks like ARJ.
  bad = archive;
  bad[10] ^= 0x40;
  EXPECT_EQ(DecodeAll(bad).open, ArjStatus::NotArj);
}

TEST_F(ArjCodec, SelfExtractingProgramMadeByArj) {
  const std::map<std::string, std::string> inputs{{"words", Words(100000, 8)}};
  MakeArchive("-m1", inputs);
  ASSERT_EQ(RunIn(m_root / "src", "arj a -y -je -m1 ../sfx.exe words"), 0);
  std::string program = ReadFile(m_root / "sfx.exe");
  ASSERT_FALSE(program.empty());
  ASSERT_NE(program.substr(0, 2), "\x60\xEA") << "expected an executable stub first";
  Decoded d = DecodeAll(program);
  ASSERT_EQ(d.open, ArjStatus::Ok);
  EXPECT_TRUE(d.files["words"] == inputs.at("words"));
}

TEST(ArjCodecCrafted, StubWithFalseSignaturesBeforeTheArchive) {
  // The stub holds the id bytes twice, once with a plausible size, without a valid header CRC.
  std::string stub = "MZ" + RandomBytes(3000, 9) + "\x60\xEA\x20\x00" + RandomBytes(40, 10) + "\x60\xEA";
  std::string archive = MakeStoredArj({{"inside.txt", "hello"}});
  Decoded d = DecodeAll(stub + archive);
  ASSERT_EQ(d.open, ArjStatus::Ok);
  EXPECT_EQ(d.files["inside.txt"], "hello");
  EXPECT_EQ(DecodeAll(RandomBytes(5000, 11)).open, ArjStatus::NotArj);
  EXPECT_EQ(DecodeAll("").open, ArjStatus::NotArj);
}

TEST(ArjCodecCrafted, GarbledAndUnknownMethodsAreNotDecoded) {
  ArjMember garbled{"secret.txt", "plain?"};
  garbled.flags |= kArjFlagGarbled;
  Decoded d = DecodeAll(MakeStoredArj({garbled, {"open.txt", "fine"}}));
  EXPECT_EQ(d.status["secret.txt"], ArjStatus::Unsupported);
  EXPECT_TRUE(d.files["secret.txt"].empty()) << "no garbage may come out of a garbled member";
  EXPECT_EQ(d.files["open.txt"], "fine");
}

TEST(ArjCodecCrafted, DecoderOnNoiseNeverWritesPastTheSize) {
  for (int method = 1; method <= 4; ++method) {
    for (uint32_t seed = 0; seed < 30; ++seed) {
      std::string noise = RandomBytes(2000, 100 + seed);
      MemorySource src(reinterpret_cast<const uint8_t *>(noise.data()), noise.size());
      RangeSource in(src, 0, noise.size());
      MemorySink sink;
      uint32_t crc = 0;
      ArjStatus st = ArjDecode(method, in, noise.size(), 50000, sink, &crc);
      EXPECT_LE(sink.bytes.size(), 50000u) << "method " << method << " seed " << seed;
      if (st == ArjStatus::Ok) {
        EXPECT_EQ(sink.bytes.size(), 50000u);
      }
    }
  }
}

TEST(ArjCodecNames, VolumeNames) {
  struct Case {
    const char *first;
    int number;
    const char *want;
  } cases[] = {
      {"/a/x.arj", 1, "/a/x.a01"},   {"/a/x.arj", 2, "/a/x.a02"},   {"/a/X.ARJ", 1, "/a/X.A01"},
      {"/a/x.arj", 100, "/a/x.a100"}, {"/a/x.exe", 3, "/a/x.e03"},   {"/a/x", 1, "/a/x.a01"},
      {"/a.d/x", 1, "/a.d/x.a01"},   {"x.arj", 12, "x.a12"},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ArjVolumeName(cases[i].first, cases[i].number), cases[i].want) << "case " << i;
}

TEST(ArjCodecNames, TimeStampsByMakerSystem) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    uint8_t host;
    uint32_t stamp;
    int64_t want;
  } cases[] = {
      {kArjHostDos, (45u << 25) | (4u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 10u, 1744720220},  // 2025-04-15 12:30:20
      {kArjHostWin32, (0u << 25) | (1u << 21) | (1u << 16), 315532800},                                  // 1980-01-01
      {kArjHostUnix, 1797745547u, 1797745547},
      {kArjHostDos, (45u << 25) | (13u << 21) | (1u << 16), -1},  // month 13
      {kArjHostDos, (45u << 25) | (1u << 21) | (0u << 16), -1},   // day 0
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ArjTimeToUnix(cases[i].host, cases[i].stamp), cases[i].want) << "case " << i;
}

}  // namespace
