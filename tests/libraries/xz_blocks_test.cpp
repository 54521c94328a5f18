// The xz files written in independent blocks, decoded side by side: their blocks found as xz -l lists them, the
// same bytes as xz -d for any number of decoders and however little may be held ahead, damage in a later block
// an error after exactly the bytes before it, and everything else left to the sequential decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libraries/codecs/file_stream.h"
#include "libraries/kit/stream_decoders.h"
#include "libraries/kit/xz_blocks.h"
#include "tests/libraries/library_test_support.h"

namespace {

namespace fs = std::filesystem;
using zt::kit::StreamKind;
using zt::kit::XzLayout;
using zt::test::HaveTool;
using zt::test::ReadFile;
using zt::test::Sh;
using zt::test::Shell;
using zt::test::WriteFile;

// Text with stretches of noise: compresses, but not to nothing.
std::string Sample(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) {
    if (rng() % 4 == 0)
      for (int i = 0; i < 2000; ++i) out.push_back(static_cast<char>(rng()));
    else
      for (int i = 0; i < 300; ++i) out += "line" + std::to_string(rng() % 900) + (i % 11 ? " " : "\n");
  }
  out.resize(size);
  return out;
}

struct Decoded {
  std::string bytes;
  long last = 0;
  std::string error;
  uint64_t consumed = 0;
};

Decoded Drain(zt::kit::DecodedStream &stream) {
  Decoded d;
  for (;;) {
    const void *p = nullptr;
    d.last = stream.next(&p);
    if (d.last <= 0) break;
    d.bytes.append(static_cast<const char *>(p), static_cast<size_t>(d.last));
  }
  if (d.last < 0) d.error = stream.error();
  d.consumed = stream.consumed();
  return d;
}

class XzBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("xz")) GTEST_SKIP() << "xz is not installed (scripts/setup.sh installs it)";
    m_dir = fs::temp_directory_path() / ("zt-xzblocks-" + std::to_string(getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }
  std::string path(const std::string &name) const { return (m_dir / name).string(); }

  // data packed by `tool` (stdin to stdout) into a file; its path.
  std::string pack(const std::string &data, const std::string &tool) {
    WriteFile(path("plain"), data);
    EXPECT_EQ(Shell(tool + " < " + Sh(path("plain")) + " > " + Sh(path("packed.xz"))), 0) << tool;
    return path("packed.xz");
  }
  // The block count and each block's decoded size, as xz -l tells them.
  std::vector<uint64_t> listed(const std::string &file) {
    const std::string out = path("list");
    EXPECT_EQ(Shell("xz --robot -lvv " + Sh(file) + " | awk '$1 == \"block\" {print $8}' > " + Sh(out)), 0);
    std::vector<uint64_t> sizes;
    std::istringstream in(ReadFile(out));
    for (uint64_t n; in >> n;) sizes.push_back(n);
    return sizes;
  }

  static std::optional<XzLayout> Layout(const std::string &file) {
    zt::codecs::FileSource source;
    if (!source.open(file)) return std::nullopt;
    return zt::kit::ReadXzLayout(source);
  }
  static Decoded Blocks(const std::string &file, const XzLayout &layout, unsigned decoders, uint64_t heldAhead) {
    auto source = std::make_unique<zt::codecs::FileSource>();
    EXPECT_TRUE(source->open(file));
    auto stream = zt::kit::OpenXzBlockStream(std::move(source), layout, {decoders, heldAhead});
    return Drain(*stream);
  }

  fs::path m_dir;
};

// Whatever wrote the blocks, they are the ones xz lists, and decode to the same bytes on any number of decoders,
// with nothing, a little or plenty held ahead of the reader (the reader never waits for a later block's room).
TEST_F(XzBlocks, SameBytesAsXz) {
  const std::string data = Sample(5'000'000, 1);
  struct Writer {
    const char *program, *command;
  } writers[] = {{"xz", "xz -T 4 --block-size=700KiB -3"},
                 {"xz", "xz -T 1 --block-size=1MiB --check=sha256 -1"},
                 {"xz", "xz -T 3 --block-size=300000 --check=none -0"},
                 {"pixz", "pixz -t -f 0.25 -1"}};
  std::string missing;
  for (const Writer &w : writers) {
    if (!HaveTool(w.program)) {
      missing += std::string(" ") + w.command;
      continue;
    }
    SCOPED_TRACE(w.command);
    const std::string file = pack(data, w.command);
    const std::optional<XzLayout> layout = Layout(file);
    ASSERT_TRUE(layout);
    const std::vector<uint64_t> sizes = listed(file);
    ASSERT_EQ(layout->blocks.size(), sizes.size());
    ASSERT_GE(sizes.size(), 2u);
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(layout->blocks[i].uncompressedSize, sizes[i]) << "block " << i;
    EXPECT_EQ(layout->uncompressedSize, data.size());
    EXPECT_GE(zt::kit::PlanXzStream(*layout, 4).decoders, 2u);
    for (unsigned decoders : {2u, 4u})
      for (uint64_t held : {uint64_t{0}, uint64_t{1} << 20, uint64_t{64} << 20}) {
        SCOPED_TRACE(std::to_string(decoders) + " decoders, " + std::to_string(held) + " bytes ahead");
        const Decoded d = Blocks(file, *layout, decoders, held);
        EXPECT_EQ(d.last, 0) << d.error;
        EXPECT_TRUE(d.bytes == data) << d.bytes.size() << " bytes against " << data.size();
        EXPECT_EQ(d.consumed, fs::file_size(file));
      }
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left out, not installed (scripts/setup.sh installs them):" << missing;
}

// A file of one block, or of one block per stream, has nothing to decode side by side: the plan keeps the
// sequential decoder. Streams one after another (with padding) are one layout, in order.
TEST_F(XzBlocks, WhatIsLeftToTheSequentialDecoder) {
  const std::string a = Sample(1'500'000, 2), b = Sample(900'000, 3);
  const std::optional<XzLayout> single = Layout(pack(a, "xz -T 1 -2"));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->blocks.size(), 1u);
  EXPECT_EQ(zt::kit::PlanXzStream(*single, 8).decoders, 1u);

  const std::string first = ReadFile(pack(a, "xz -T 2 --block-size=1MiB -1"));
  const std::string second = ReadFile(pack(b, "xz -T 1 -1"));
  WriteFile(path("both.xz"), first + std::string(8, '\0') + second);
  const std::optional<XzLayout> both = Layout(path("both.xz"));
  ASSERT_TRUE(both);
  ASSERT_EQ(both->blocks.size(), 3u);
  EXPECT_EQ(both->blocks[2].uncompressedOffset, a.size());
  EXPECT_EQ(both->blocks[2].fileOffset, first.size() + 8 + 12);  // after the padding and the stream's header
  const Decoded d = Blocks(path("both.xz"), *both, 3, 0);
  EXPECT_EQ(d.last, 0) << d.error;
  EXPECT_TRUE(d.bytes == a + b);
  // One decoder, or no room for a second one's dictionary: read sequentially.
  EXPECT_EQ(zt::kit::PlanXzStream(*both, 1).decoders, 1u);
  XzLayout hungry = *both;
  hungry.decoderMemory = 60ull << 20;
  EXPECT_EQ(zt::kit::PlanXzStream(hungry, 8).decoders, 1u);

  // Not a file of blocks to find: bytes after the last stream, a cut index, garbage after the magic.
  const std::pair<const char *, std::string> unread[] = {
      {"trailing bytes", first + "tail"},
      {"cut in its index", first.substr(0, first.size() - 20)},
      {"garbage", std::string("\xFD" "7zXZ\0\0\x04", 8) + std::string(300, 'x')}};
  for (const auto &[what, bytes] : unread) {
    WriteFile(path("odd.xz"), bytes);
    EXPECT_FALSE(Layout(path("odd.xz"))) << what;
    // The sequential decoder says what is wrong with it, as before.
    auto stream = zt::kit::OpenDecodedStream(StreamKind::Xz, path("odd.xz"), 4);
    ASSERT_NE(stream, nullptr);
    const Decoded r = Drain(*stream);
    EXPECT_EQ(r.last, -1) << what;
    EXPECT_FALSE(r.error.empty()) << what;
  }
}

// Damage in a later block: every byte before that block comes out as it was, then the error; the blocks after
// it, decoded ahead, never come out. The sequential decoder agrees on the error, and gives sound bytes only.
TEST_F(XzBlocks, DamageInALaterBlock) {
  const std::string data = Sample(4'000'000, 4);
  const std::string good = ReadFile(pack(data, "xz -T 4 --block-size=500KiB -1"));
  const std::optional<XzLayout> layout = Layout(path("packed.xz"));
  ASSERT_TRUE(layout);
  ASSERT_GE(layout->blocks.size(), 6u);
  const zt::kit::XzBlock &late = layout->blocks[5];
  const uint64_t headerSize = (static_cast<uint8_t>(good[late.fileOffset]) + 1u) * 4u;
  struct Case {
    const char *what;
    uint64_t at;  // the byte flipped
  } cases[] = {{"its data", late.fileOffset + late.totalSize / 2},
               {"its check", late.fileOffset + late.totalSize - 1},
               {"its first data byte", late.fileOffset + headerSize}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad[c.at] = static_cast<char>(bad[c.at] ^ 0x10);
    WriteFile(path("bad.xz"), bad);
    const std::optional<XzLayout> same = Layout(path("bad.xz"));
    ASSERT_TRUE(same) << "the index is intact: the blocks are still found";
    for (unsigned decoders : {2u, 4u}) {
      const Decoded d = Blocks(path("bad.xz"), *same, decoders, 8u << 20);
      EXPECT_EQ(d.last, -1);
      EXPECT_EQ(d.error, "xz data damaged");
      ASSERT_GE(d.bytes.size(), late.uncompressedOffset);
      EXPECT_LE(d.bytes.size(), late.uncompressedOffset + late.uncompressedSize);
      EXPECT_TRUE(d.bytes.compare(0, late.uncompressedOffset, data, 0, late.uncompressedOffset) == 0);
    }
    auto sequential = zt::kit::OpenDecodedStream(StreamKind::Xz, path("bad.xz"), 1);
    ASSERT_NE(sequential, nullptr);
    const Decoded s = Drain(*sequential);
    EXPECT_EQ(s.last, -1);
    EXPECT_TRUE(s.bytes.size() <= data.size() && data.compare(0, s.bytes.size(), s.bytes) == 0);
  }
  // A block whose header no longer holds together: left to the sequential decoder, which reports it.
  std::string header = good;
  header[late.fileOffset + 1] = static_cast<char>(header[late.fileOffset + 1] ^ 0x01);
  WriteFile(path("bad.xz"), header);
  EXPECT_FALSE(Layout(path("bad.xz")));
  auto stream = zt::kit::OpenDecodedStream(StreamKind::Xz, path("bad.xz"), 4);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Drain(*stream).last, -1);
}

}  // namespace
