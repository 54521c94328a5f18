// The compressed streams decoded ahead of their reader, on files the usual tools wrote: the same bytes as the
// tools' own decoding on any thread count, streams one after another read as the tools read them, and every
// kind of damage an error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "libraries/kit/stream_decoders.h"
#include "tests/libraries/library_test_support.h"

namespace {

namespace fs = std::filesystem;
using zt::kit::StreamKind;
using zt::test::HaveTool;
using zt::test::ReadFile;
using zt::test::Sh;
using zt::test::Shell;
using zt::test::WriteFile;

class StreamDecoders : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("zt-streams-" + std::to_string(getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string path(const std::string &name) const { return (m_dir / name).string(); }

  // Writes data to NAME and runs `tool` with it on stdin into NAME.out; the compressed file's path.
  std::string pack(const std::string &name, const std::string &data, const std::string &tool) {
    WriteFile(path(name), data);
    EXPECT_EQ(Shell(tool + " < " + Sh(path(name)) + " > " + Sh(path(name + ".z"))), 0) << tool;
    return path(name + ".z");
  }

  struct Result {
    std::string bytes;
    long last = 0;
    std::string error;
  };
  static Result Decode(StreamKind kind, const std::string &file, unsigned threads) {
    Result r;
    auto stream = zt::kit::OpenDecodedStream(kind, file, threads);
    if (!stream) {
      r.last = -2;
      return r;
    }
    for (;;) {
      const void *p = nullptr;
      r.last = stream->next(&p);
      if (r.last <= 0) break;
      r.bytes.append(static_cast<const char *>(p), static_cast<size_t>(r.last));
    }
    if (r.last < 0) r.error = stream->error();
    return r;
  }

  static std::string Sample(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < size) {
      if (rng() % 5 == 0)
        for (int i = 0; i < 3000; ++i) out.push_back(static_cast<char>(rng()));
      else
        for (int i = 0; i < 400; ++i) out += "word" + std::to_string(rng() % 700) + (i % 13 ? " " : "\n");
    }
    out.resize(size);
    return out;
  }

  fs::path m_dir;
};

struct Tool {
  StreamKind kind;
  const char *program;  // must be installed
  const char *command;  // compresses stdin to stdout
};
const Tool kTools[] = {
    {StreamKind::Gzip, "gzip", "gzip -6"},
    {StreamKind::Gzip, "pigz", "pigz -p 4 -b 128"},
    {StreamKind::Bzip2, "bzip2", "bzip2 -1"},
    {StreamKind::Xz, "xz", "xz -T 4 --block-size=1MiB"},  // independent blocks, decoded side by side
    {StreamKind::Xz, "xz", "xz -T 1 -3"},                  // one block
    {StreamKind::Zstd, "zstd", "zstd -q -3 --check"},
};

TEST_F(StreamDecoders, SameBytesAsTheTools) {
  const std::string data = Sample(6'000'000, 1);
  for (const Tool &t : kTools) {
    if (!HaveTool(t.program)) GTEST_SKIP() << t.program << " is not installed (scripts/setup.sh installs it)";
    const std::string file = pack("data", data, t.command);
    EXPECT_EQ(zt::kit::DetectStream(reinterpret_cast<const uint8_t *>(ReadFile(file).data()), 16), t.kind)
        << t.command;
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(t.command) + ", threads " + std::to_string(threads));
      Result r = Decode(t.kind, file, threads);
      EXPECT_EQ(r.last, 0) << r.error;
      EXPECT_TRUE(r.bytes == data) << r.bytes.size() << " bytes against " << data.size();
    }
  }
}

// As the tools decode them: members, streams and frames one after another are one output; gzip ignores bytes
// after the last member that start none, xz accepts its stream padding (zeros in fours).
TEST_F(StreamDecoders, StreamsOneAfterAnother) {
  const std::string a = Sample(300'000, 2), b = Sample(200'000, 3);
  struct Case {
    StreamKind kind;
    const char *program, *command, *tail;
  } cases[] = {{StreamKind::Gzip, "gzip", "gzip", "trailing text"},
               {StreamKind::Bzip2, "bzip2", "bzip2", "trailing text"},
               {StreamKind::Xz, "xz", "xz", ""},
               {StreamKind::Zstd, "zstd", "zstd -q", ""}};
  for (const Case &c : cases) {
    if (!HaveTool(c.program)) GTEST_SKIP() << c.program << " is not installed";
    const std::string both = ReadFile(pack("a", a, c.command)) + ReadFile(pack("b", b, c.command));
    WriteFile(path("both"), both + (c.kind == StreamKind::Xz ? std::string(8, '\0') : std::string(c.tail)));
    Result r = Decode(c.kind, path("both"), 3);
    EXPECT_EQ(r.last, 0) << c.command << ": " << r.error;
    EXPECT_TRUE(r.bytes == a + b) << c.command;
  }
}

// zstd is decoded into a ring a few windows long and read in place: streams many times its length, with
// windows from 1 KiB (blocks smaller than the ring's slack) to 16 MiB, and frames whose window grows while
// the reader still holds bytes of the frame before.
TEST_F(StreamDecoders, ZstdLongerThanItsRing) {
  if (!HaveTool("zstd")) GTEST_SKIP() << "zstd is not installed (scripts/setup.sh installs it)";
  const std::string data = Sample(40'000'000, 6), small = Sample(3'000'000, 7);
  const char *commands[] = {"zstd -q -1", "zstd -q -3 --zstd=wlog=10", "zstd -q -3 --long=24"};
  for (const char *command : commands) {
    const std::string file = pack("data", data, command);
    for (unsigned threads : {1u, 6u}) {  // blocks decoded by one worker, and by four side by side
      Result r = Decode(StreamKind::Zstd, file, threads);
      EXPECT_EQ(r.last, 0) << command << ": " << r.error;
      EXPECT_TRUE(r.bytes == data) << command << ", threads " << threads << ": " << r.bytes.size() << " bytes";
    }
  }
  const std::string growing = ReadFile(pack("a", small, commands[1])) + ReadFile(pack("b", data, commands[2])) +
                              ReadFile(pack("c", small, commands[0]));
  WriteFile(path("growing"), growing);
  Result r = Decode(StreamKind::Zstd, path("growing"), 1);
  EXPECT_EQ(r.last, 0) << r.error;
  EXPECT_TRUE(r.bytes == small + data + small) << r.bytes.size() << " bytes";
  // Each frame's checksum is its own: a wrong one in the middle frame is damage.
  std::string wrong = growing;
  const size_t middleEnd = ReadFile(path("a.z")).size() + ReadFile(path("b.z")).size();
  wrong[middleEnd - 1] = static_cast<char>(wrong[middleEnd - 1] ^ 0x20);
  WriteFile(path("wrong"), wrong);
  r = Decode(StreamKind::Zstd, path("wrong"), 1);
  EXPECT_EQ(r.last, -1);
  EXPECT_EQ(r.error, "zstd data damaged");
  EXPECT_TRUE(r.bytes == (small + data).substr(0, r.bytes.size()));
}

// Four literal streams must each end where the next begins. This frame, zstd's own output with one byte more
// before its first literal stream (nothing reads it), comes out whole from libzstd on processors with BMI2,
// whose fast loop does not look where a stream ends; to libzstd's portable code, and to ours, it is damage.
TEST_F(StreamDecoders, ZstdLiteralStreamsEndWhereTheNextBegins) {
  for (unsigned threads : {1u, 4u}) {
    Result r = Decode(StreamKind::Zstd, ZT_TEST_DATA_DIR "/zstd_stream_left_over.zst", threads);
    EXPECT_EQ(r.last, -1);
    EXPECT_EQ(r.error, "zstd data damaged");
  }
}

TEST_F(StreamDecoders, DamageIsAnError) {
  const std::string data = Sample(2'000'000, 4);
  for (const Tool &t : kTools) {
    if (!HaveTool(t.program)) GTEST_SKIP() << t.program << " is not installed";
    const std::string good = ReadFile(pack("data", data, t.command));
    std::string flipped = good, trailer = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x04);
    trailer[good.size() - 6] = static_cast<char>(trailer[good.size() - 6] ^ 0x01);  // CRC, size or index
    const std::pair<const char *, std::string> damage[] = {
        {"a flipped byte", flipped}, {"the trailer", trailer}, {"cut in half", good.substr(0, good.size() / 2)},
        {"cut by a byte", good.substr(0, good.size() - 1)}};
    for (const auto &[what, bytes] : damage) {
      WriteFile(path("bad"), bytes);
      Result r = Decode(t.kind, path("bad"), 4);
      EXPECT_EQ(r.last, -1) << t.command << ", " << what;
      EXPECT_FALSE(r.error.empty()) << t.command << ", " << what;
    }
  }
}

// A reader that stops early (a tar's end, a damaged member) ends the decoding threads without reading on.
TEST_F(StreamDecoders, ReaderThatStopsEarly) {
  if (!HaveTool("xz")) GTEST_SKIP() << "xz is not installed";
  const std::string file = pack("data", Sample(20'000'000, 5), "xz -T 4 --block-size=1MiB -0");
  for (int round = 0; round < 3; ++round) {
    auto stream = zt::kit::OpenDecodedStream(StreamKind::Xz, file, 4);
    ASSERT_NE(stream, nullptr);
    const void *p = nullptr;
    EXPECT_GT(stream->next(&p), 0);
  }
  if (HaveTool("zstd")) {  // the reading thread, the workers and the copying thread all stop
    const std::string zst = pack("z", Sample(20'000'000, 5), "zstd -q -1");
    for (int round = 0; round < 3; ++round) {
      auto stream = zt::kit::OpenDecodedStream(StreamKind::Zstd, zst, 6);
      ASSERT_NE(stream, nullptr);
      const void *p = nullptr;
      EXPECT_GT(stream->next(&p), 0);
    }
  }
  EXPECT_EQ(zt::kit::OpenDecodedStream(StreamKind::Gzip, path("missing"), 1), nullptr);
}

TEST(StreamKinds, FromTheFirstBytes) {
  const std::pair<std::string, StreamKind> cases[] = {
      {std::string("\x1f\x8b\x08\0", 4), StreamKind::Gzip},
      {std::string("BZh91AY&SY", 10), StreamKind::Bzip2},
      {std::string("BZh9xxxxxx", 10), StreamKind::None},
      {std::string("\xFD" "7zXZ\0\0\x04", 8), StreamKind::Xz},
      {std::string("\x28\xB5\x2F\xFD\0", 5), StreamKind::Zstd},
      {std::string("\x50\x2A\x4D\x18\0", 5), StreamKind::Zstd},  // a skippable frame first
      {std::string("ustar\0", 6), StreamKind::None},
      {std::string("\x1f"), StreamKind::None}};
  for (const auto &[head, kind] : cases)
    EXPECT_EQ(zt::kit::DetectStream(reinterpret_cast<const uint8_t *>(head.data()), head.size()), kind) << head;
}

}  // namespace
