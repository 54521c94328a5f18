// The Jack piece format of libraries/codecs: headers written and read back, every kind of damage refused,
// the cutting plan at its edges, piece names, and the POSIX cksum value the joiner script relies on.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "libraries/codecs/jack_piece.h"
#include "tests/codecs/test_support.h"

namespace {

using namespace zt::codecs;
using namespace zt::test;

JackPieceHeader Sample() {
  JackPieceHeader h;
  h.number = 2;
  h.count = 3;
  h.originalSize = 2500;
  h.originalCrc = 0xDEADBEEF;
  h.payloadOffset = 1000;
  h.payloadSize = 1000;
  h.payloadCrc = 0x12345678;
  h.name = "日本語.lzh";
  return h;
}

// A whole piece: header and payload.
std::string Piece(const JackPieceHeader &h) {
  std::vector<uint8_t> bytes = JackEncodeHeader(h);
  return std::string(bytes.begin(), bytes.end()) + std::string(h.payloadSize, 'p');
}

JackStatus Read(const std::string &piece, JackPieceHeader &h) {
  MemorySource src(reinterpret_cast<const uint8_t *>(piece.data()), piece.size());
  return JackReadHeader(src, h);
}

TEST(JackPiece, HeaderRoundTripAndMagic) {
  JackPieceHeader h = Sample();
  std::string piece = Piece(h);
  EXPECT_EQ(piece.substr(0, 17), "This_Is_Jack_File") << "the program recognises pieces by these bytes";
  JackPieceHeader back;
  ASSERT_EQ(Read(piece, back), JackStatus::Ok);
  EXPECT_EQ(back.number, h.number);
  EXPECT_EQ(back.count, h.count);
  EXPECT_EQ(back.originalSize, h.originalSize);
  EXPECT_EQ(back.originalCrc, h.originalCrc);
  EXPECT_EQ(back.payloadOffset, h.payloadOffset);
  EXPECT_EQ(back.payloadSize, h.payloadSize);
  EXPECT_EQ(back.payloadCrc, h.payloadCrc);
  EXPECT_EQ(back.name, h.name);
  EXPECT_EQ(back.headerSize(), 68 + h.name.size());
}

TEST(JackPiece, PaddedHeaderRoundTrip) {
  JackPieceHeader h = Sample();
  h.paddedSize = 4096;
  std::string piece = Piece(h);
  ASSERT_EQ(piece.size(), 4096u + h.payloadSize);
  JackPieceHeader back;
  ASSERT_EQ(Read(piece, back), JackStatus::Ok);
  EXPECT_EQ(back.headerSize(), 4096u);
  EXPECT_EQ(back.name, h.name);
  piece[4000] = 1;  // padding must stay zero
  EXPECT_EQ(Read(piece, back), JackStatus::BadHeader);
}

TEST(JackPiece, EveryHeaderByteIsGuarded) {
  std::string piece = Piece(Sample());
  size_t headerSize = Sample().headerSize();
  for (size_t i = 0; i < headerSize; ++i) {
    std::string bad = piece;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    JackPieceHeader h;
    JackStatus st = Read(bad, h);
    EXPECT_NE(st, JackStatus::Ok) << "byte " << i;
    if (i < 17) {
      EXPECT_EQ(st, JackStatus::NotJack) << "byte " << i;
    }
  }
}

TEST(JackPiece, InconsistentHeadersAreRefused) {
  struct Case {
    const char *what;
    void (*change)(JackPieceHeader &);
    long extraPayload;  // bytes added to (or taken from) the payload actually present
  } cases[] = {
      {"number 0", [](JackPieceHeader &h) { h.number = 0; }, 0},
      {"number past count", [](JackPieceHeader &h) { h.number = 4; }, 0},
      {"payload past the original", [](JackPieceHeader &h) { h.payloadOffset = 2000; }, 0},
      {"name with a folder", [](JackPieceHeader &h) { h.name = "../x"; }, 0},
      {"name ..", [](JackPieceHeader &h) { h.name = ".."; }, 0},
      {"name not UTF-8", [](JackPieceHeader &h) { h.name = "\x8a\xbf.txt"; }, 0},
      {"piece cut short", [](JackPieceHeader &) {}, -1},
      {"piece too long", [](JackPieceHeader &) {}, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    JackPieceHeader h = Sample();
    cases[i].change(h);
    std::string piece = Piece(h);
    if (cases[i].extraPayload < 0) piece.pop_back();
    if (cases[i].extraPayload > 0) piece += 'x';
    JackPieceHeader back;
    EXPECT_EQ(Read(piece, back), JackStatus::BadHeader) << "case " << i << " " << cases[i].what;
  }
  JackPieceHeader back;
  EXPECT_EQ(Read("This_Is_Jack_File", back), JackStatus::BadHeader);
  EXPECT_EQ(Read("PK\x03\x04", back), JackStatus::NotJack);
}

TEST(JackPiece, PlanAtItsEdges) {
  // Header for a 5-byte name: 73 bytes; pieces of 1024 bytes carry 951. From 256 KiB on the header is
  // padded to 4 KiB, from 4 MiB on to 64 KiB, from 128 MiB on to 2 MiB.
  struct Case {
    uint64_t size;
    uint64_t pieceBytes;
    uint32_t count;  // 0: no plan
    uint64_t header = 73;
  } cases[] = {
      {0, 1024, 1}, {1, 1024, 1}, {951, 1024, 1}, {952, 1024, 2}, {951 * 3, 1024, 3}, {951 * 3 + 1, 1024, 4},
      {10, 73, 0},  {10, 74, 10}, {10, 262143, 1}, {(1 << 20) - 4096, 1 << 20, 1, 4096},
      {(1 << 20) - 4095, 1 << 20, 2, 4096}, {1, 4 << 20, 1, 65536}, {1, (128 << 20) - 1, 1, 65536},
      {uint64_t{1} << 30, 128 << 20, 9, 2 << 20},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto plan = JackMakePlan(cases[i].size, 5, cases[i].pieceBytes);
    if (cases[i].count == 0) {
      EXPECT_FALSE(plan) << "case " << i;
      continue;
    }
    ASSERT_TRUE(plan) << "case " << i;
    EXPECT_EQ(plan->count, cases[i].count) << "case " << i;
    EXPECT_EQ(plan->payloadPerPiece + cases[i].header, cases[i].pieceBytes) << "case " << i;
    EXPECT_EQ(plan->headerSize, cases[i].header) << "case " << i;
  }
}

TEST(JackPiece, PieceNames) {
  EXPECT_EQ(JackPieceName("a.lzh", 2, JackNumberWidth(3)), "a.lzh.002");
  EXPECT_EQ(JackPieceName("a.lzh", 12, JackNumberWidth(1000)), "a.lzh.0012");
  EXPECT_EQ(JackNumberWidth(999), 3);
  struct Case {
    const char *name;
    const char *base;  // nullptr: not a piece name
    int width;
  } cases[] = {
      {"a.lzh.002", "a.lzh", 3}, {"a.0012", "a", 4}, {"a.lzh.02", nullptr, 0},
      {"a.lzh", nullptr, 0},     {".001", nullptr, 0}, {"a.00x", nullptr, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto parts = JackSplitPieceName(cases[i].name);
    if (cases[i].base == nullptr) {
      EXPECT_FALSE(parts) << "case " << i;
      continue;
    }
    ASSERT_TRUE(parts) << "case " << i;
    EXPECT_EQ(parts->base, cases[i].base) << "case " << i;
    EXPECT_EQ(parts->width, cases[i].width) << "case " << i;
  }
}

TEST(JackPiece, CksumMatchesTheStandardTool) {
  if (!Have("cksum")) GTEST_SKIP() << "cksum is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  fs::path root = dir.path().toStdString();
  const std::string inputs[] = {"", "a", std::string(255, 'x'), std::string(256, 'y'), RandomBytes(70000, 1)};
  for (size_t i = 0; i < std::size(inputs); ++i) {
    WriteFile(root / "in", inputs[i]);
    ASSERT_EQ(RunIn(root, "cksum < in > out"), 0);
    PosixCksum c;
    c.update(reinterpret_cast<const uint8_t *>(inputs[i].data()), inputs[i].size());
    std::string want = std::to_string(c.value()) + " " + std::to_string(inputs[i].size()) + "\n";
    EXPECT_EQ(ReadFile(root / "out"), want) << "case " << i;
  }
}

}  // namespace
