// The LZH writer of the codecs on its own: archives made in memory are read back by libarchive (the reader
// of our Unlha32, and the strictest here: it refuses incomplete codes, codes longer than 16 bits, stray bits
// after the last block and bad header or data CRCs), for the data that stresses the encoder, the cuts
// between stretches, the stored fallback, the header's edge cases and every way a write can stop.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libraries/codecs/lzh_archive_writer.h"
#include "libraries/codecs/lzh_crc16.h"
#include "libraries/kit/locale_scope.h"
#include "library_test_support.h"

using namespace zt::codecs;
using zt::test::RandomBytes;

namespace {

// Word-like text: compresses about 3:1, with matches at every distance.
std::string Text(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    for (int k = 2 + static_cast<int>(rng() % 8); k > 0; --k) w += static_cast<char>('a' + rng() % 26);
    words.push_back(w);
  }
  std::string s;
  while (s.size() < n) s += words[rng() % words.size()] + (rng() % 9 ? " " : "\n");
  s.resize(n);
  return s;
}

// Runs of one byte, 1 to 3000 long: matches of the longest length at distance 1, and short ones between.
std::string Runs(size_t n) {
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n) s.append(1 + rng() % 3000, static_cast<char>(rng() % 4));
  s.resize(n);
  return s;
}

// Runs and single bytes whose last byte falls into a stretch of its own when cut after 132 bytes.
std::string OneCodeAtTheEnd() {
  std::string s = "\x01\x01\x01" + std::string(1, '\0') + "\x56\x3c\xae\x1f\x6b\x6c";
  s += std::string(19, '\x01') + "\xff\xff\x7e\x47" + std::string(100, '\0');
  return s;
}

// A random block and the same block again: every match lies just inside the window.
std::string RepeatedBlock(size_t block) {
  std::string r = RandomBytes(block, 11);
  return r + r + r;
}

struct ReadMember {
  std::string path;
  std::string data;
  std::string format;  // "lha -lh5-"
  mode_t mode = 0;
  int64_t mtime = 0;
  long mtimeNanoseconds = 0;
  std::string symlink;
};

// Every member of an archive as libarchive reads it; ok false on any error or warning (a CRC mismatch is
// a warning in libarchive).
std::vector<ReadMember> ReadArchive(const std::vector<uint8_t> &bytes, bool *ok, std::string *error) {
  zt::kit::LocaleScope utf8;  // hdrcharset needs a UTF-8 locale
  std::vector<ReadMember> members;
  *ok = true;
  archive *a = archive_read_new();
  archive_read_support_format_lha(a);
  archive_read_set_format_option(a, "lha", "hdrcharset", "CP932");
  auto failed = [&](int r) {
    if (r == ARCHIVE_OK || r == ARCHIVE_EOF) return false;
    *ok = false;
    *error = archive_error_string(a) ? archive_error_string(a) : "error";
    return true;
  };
  if (!failed(archive_read_open_memory(a, bytes.data(), bytes.size()))) {
    archive_entry *e = nullptr;
    for (;;) {
      int r = archive_read_next_header(a, &e);
      if (r == ARCHIVE_EOF || failed(r)) break;
      ReadMember m;
      m.path = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
      m.format = archive_format_name(a);
      m.mode = archive_entry_mode(e);
      m.mtime = archive_entry_mtime(e);
      m.mtimeNanoseconds = archive_entry_mtime_nsec(e);
      if (archive_entry_symlink(e)) m.symlink = archive_entry_symlink(e);
      char buf[65536];
      la_ssize_t n;
      while ((n = archive_read_data(a, buf, sizeof buf)) > 0) m.data.append(buf, static_cast<size_t>(n));
      members.push_back(m);
      if (n < 0 && failed(static_cast<int>(n))) break;
    }
  }
  archive_read_free(a);
  return members;
}

class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string data, size_t chunk = 70000) : m_data(std::move(data)), m_chunk(chunk) {}
  long read(uint8_t *buf, size_t n) override {
    n = std::min({n, m_chunk, m_data.size() - m_pos});
    std::memcpy(buf, m_data.data() + m_pos, n);
    m_pos += n;
    return static_cast<long>(n);
  }

 private:
  std::string m_data;
  size_t m_chunk;
  size_t m_pos = 0;
};

LzhHeader FileHeader(const std::string &name) {
  LzhHeader h;
  h.file = name;
  h.unixTime = 1700000000;
  return h;
}

// Packs one file in memory; writes the reopen count to *reopened.
std::vector<uint8_t> PackOne(const std::string &data, LzhMethod method, size_t stretch, int *reopened = nullptr) {
  LzhMemoryArchive sink;
  LzhArchiveWriter::Options options;
  options.method = method;
  options.stretchBytes = stretch;
  options.threads = 4;
  LzhArchiveWriter writer(sink, options, [](uint64_t) { return true; });
  StringSource source(data);
  int count = 0;
  EXPECT_TRUE(writer.addFile(FileHeader("f.bin"), data.size(), source, [&]() -> std::unique_ptr<ByteSource> {
    ++count;
    return std::make_unique<StringSource>(data);
  }));
  EXPECT_TRUE(writer.finish());
  if (reopened) *reopened = count;
  return sink.bytes;
}

TEST(LzhCrc16, KnownValueAndJoinedPieces) {
  EXPECT_EQ(LzhCrc16(0, "123456789", 9), 0xBB3D) << "the ARC CRC-16 check value";
  const std::string data = RandomBytes(100000, 5);
  const uint16_t whole = LzhCrc16(0, data.data(), data.size());
  for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{4096}, size_t{65537}, data.size()}) {
    uint16_t a = LzhCrc16(0, data.data(), cut);
    uint16_t b = LzhCrc16(0, data.data() + cut, data.size() - cut);
    EXPECT_EQ(LzhCrc16Combine(a, b, data.size() - cut), whole) << "cut at " << cut;
    EXPECT_EQ(LzhCrc16(a, data.data() + cut, data.size() - cut), whole) << "cut at " << cut;
  }
}

TEST(LzhCodeLengths, OptimalCompleteAndNeverLongerThan16Bits) {
  struct Case {
    const char *name;
    std::vector<uint32_t> freq;
    std::vector<uint8_t> want;  // empty: only the rules are checked
  };
  std::vector<uint32_t> fibonacci;  // an optimal code would be 29 bits deep
  for (uint32_t a = 1, b = 1; fibonacci.size() < 30; b = a + b, a = b - a) fibonacci.push_back(a);
  std::vector<uint32_t> flat(256, 7);
  const Case cases[] = {
      {"small", {1, 1, 2, 4}, {3, 3, 2, 1}},
      {"unused symbols", {0, 5, 0, 5, 0}, {0, 1, 0, 1, 0}},
      {"flat", flat, std::vector<uint8_t>(256, 8)},
      {"fibonacci", fibonacci, {}},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> lengths(c.freq.size(), 99);
    int used = LzhCodeLengths(c.freq.data(), static_cast<int>(c.freq.size()), lengths.data());
    EXPECT_EQ(used, std::count_if(c.freq.begin(), c.freq.end(), [](uint32_t f) { return f != 0; })) << c.name;
    if (!c.want.empty()) {
      EXPECT_EQ(lengths, c.want) << c.name;
    }
    uint64_t space = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      EXPECT_LE(lengths[i], 16) << c.name << " symbol " << i;
      EXPECT_EQ(lengths[i] == 0, c.freq[i] == 0) << c.name << " symbol " << i;
      if (lengths[i]) space += uint64_t{1} << (16 - lengths[i]);
      for (size_t j = 0; j < lengths.size(); ++j) {
        if (c.freq[i] > c.freq[j] && c.freq[j]) {
          EXPECT_LE(lengths[i], lengths[j]) << c.name << ": a commoner symbol never has a longer code";
        }
      }
    }
    EXPECT_EQ(space, uint64_t{1} << 16) << c.name << ": the code space is filled exactly";
  }
  uint8_t lone = 99;
  const uint32_t one = 3;
  EXPECT_EQ(LzhCodeLengths(&one, 1, &lone), 1) << "a lone symbol gets no code";
  EXPECT_EQ(lone, 0);
}

struct RoundTrip {
  const char *name;
  std::string data;
  LzhMethod method;
  size_t stretch;  // 0: the writer's default
  const char *format;
};

TEST(LzhWriter, EncodedMembersComeBackByteForByte) {
  const RoundTrip cases[] = {
      {"empty", "", LzhMethod::Lh5, 0, "lha -lh0-"},
      {"one byte", "x", LzhMethod::Lh5, 0, "lha -lh0-"},
      {"two bytes repeated", std::string(3000, 'a') + "b", LzhMethod::Lh5, 0, "lha -lh5-"},
      {"8 KiB", Text(8192, 1), LzhMethod::Lh5, 0, "lha -lh5-"},
      {"64 KiB", Text(65536, 2), LzhMethod::Lh5, 0, "lha -lh5-"},
      {"64 KiB lh7", Text(65536, 3), LzhMethod::Lh7, 0, "lha -lh7-"},
      {"incompressible", RandomBytes(300000, 4), LzhMethod::Lh5, 0, "lha -lh0-"},
      {"runs", Runs(3 << 20), LzhMethod::Lh5, 0, "lha -lh5-"},
      {"farthest matches lh5", RepeatedBlock(8191), LzhMethod::Lh5, 0, "lha -lh5-"},
      {"farthest matches lh6", RepeatedBlock(32767), LzhMethod::Lh6, 0, "lha -lh6-"},
      {"farthest matches lh7", RepeatedBlock(65535), LzhMethod::Lh7, 0, "lha -lh7-"},
      // Stretches of odd sizes join at every bit offset; lh7's history is longer than the stretch.
      {"text in small stretches", Text(400000, 5), LzhMethod::Lh5, 4097, "lha -lh5-"},
      {"text in stretches shorter than the window", Text(400000, 6), LzhMethod::Lh7, 30001, "lha -lh7-"},
      {"runs in stretches", Runs(1 << 20), LzhMethod::Lh6, 50000, "lha -lh6-"},
      // A last stretch of one code: a block that Debian 12's libarchive misreads in the format's one-symbol
      // form (found by the round-trip fuzzer).
      {"a last stretch of one byte", OneCodeAtTheEnd(), LzhMethod::Lh6, 132, "lha -lh6-"},
      {"stretches of one match each", std::string(100000, 'z'), LzhMethod::Lh6, 256, "lha -lh6-"},
  };
  for (const RoundTrip &c : cases) {
    std::vector<uint8_t> archive = PackOne(c.data, c.method, c.stretch);
    bool ok;
    std::string error;
    auto members = ReadArchive(archive, &ok, &error);
    ASSERT_TRUE(ok) << c.name << ": " << error;
    ASSERT_EQ(members.size(), 1u) << c.name;
    EXPECT_EQ(members[0].format, c.format) << c.name;
    EXPECT_TRUE(members[0].data == c.data) << c.name << ": the bytes differ";
    if (std::string(c.format) != "lha -lh0-") {
      EXPECT_LT(archive.size(), c.data.size()) << c.name << ": an encoded member must be smaller";
    }
  }
}

TEST(LzhWriter, AFileThatDoesNotShrinkIsStoredAfterAll) {
  // One stretch: stored from its buffer. Several: read a second time.
  const std::string random = RandomBytes(700000, 9);
  for (size_t stretch : {size_t{1} << 20, size_t{100000}}) {
    int reopened = 0;
    std::vector<uint8_t> archive = PackOne(random, LzhMethod::Lh5, stretch, &reopened);
    bool ok;
    std::string error;
    auto members = ReadArchive(archive, &ok, &error);
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].format, "lha -lh0-") << "stretch " << stretch;
    EXPECT_TRUE(members[0].data == random) << "stretch " << stretch;
    EXPECT_EQ(reopened, stretch < random.size() ? 1 : 0) << "only a file of several stretches is read again";
    EXPECT_LT(archive.size(), random.size() + 200) << "stored: the file and one header";
  }
}

TEST(LzhWriter, HeadersCarryNamesTimesModesAndSurviveTheirEdgeCases) {
  LzhMemoryArchive sink;
  LzhArchiveWriter writer(sink, {}, [](uint64_t) { return true; });
  LzhHeader folder;
  folder.method = "-lhd-";
  folder.folder = "dir\xFFsub\xFF";
  folder.dosAttributes = kLzhDosFolder;
  folder.unixMode = S_IFDIR | 0750;
  folder.unixTime = 1600000000;
  ASSERT_TRUE(writer.addEntry(folder));
  // The file name is garbage in the one-byte field; the UTF-16 names written after it win.
  LzhHeader unicode = FileHeader("??.txt");
  unicode.folder = "???\xFF";
  unicode.folderUtf16 = std::string("\x5c\xd5\xff\xff", 4);  // 한 then the separator
  unicode.fileUtf16 = std::string("\x3d\xd8\x00\xde.\0t\0x\0t\0", 12);  // 😀.txt
  unicode.windowsTimes[0] = unicode.windowsTimes[1] = unicode.windowsTimes[2] =
      LzhWindowsTime(1700000000, 123456700);
  unicode.unixMode = S_IFREG | 0755;
  StringSource a("unicode");
  ASSERT_TRUE(writer.addFile(unicode, 7, a, nullptr));
  // 66 bytes of header besides the name (fixed part, CRC, name, attributes, times): a 190-byte name makes
  // 256, whose zero low byte would read as the archive's end without the padding byte.
  LzhHeader padded = FileHeader(std::string(190, 'p'));
  padded.windowsTimes[1] = LzhWindowsTime(1700000000, 0);
  ASSERT_EQ(LzhEncodeHeader(padded)->size(), 257u) << "the padding byte is there";
  EXPECT_NE(LzhEncodeHeader(padded)->at(0), 0) << "the size's low byte is not zero";
  StringSource b("padded");
  ASSERT_TRUE(writer.addFile(padded, 6, b, nullptr));
  LzhHeader link;
  link.method = "-lhd-";
  link.file = "link|dir/sub";
  link.unixMode = S_IFLNK | 0777;
  ASSERT_TRUE(writer.addEntry(link));
  LzhHeader readOnly = FileHeader("ro.txt");
  readOnly.dosAttributes = kLzhDosArchive | kLzhDosReadOnly;
  StringSource c("ro");
  ASSERT_TRUE(writer.addFile(readOnly, 2, c, nullptr));
  ASSERT_TRUE(writer.finish());

  bool ok;
  std::string error;
  auto m = ReadArchive(sink.bytes, &ok, &error);
  ASSERT_TRUE(ok) << error;
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].path, "dir/sub/");
  EXPECT_EQ(m[0].mode, static_cast<mode_t>(S_IFDIR | 0750));
  EXPECT_EQ(m[0].mtime, 1600000000);
  EXPECT_EQ(m[1].path, "한/😀.txt") << "the UTF-16 names are read over the one-byte ones";
  EXPECT_EQ(m[1].data, "unicode");
  EXPECT_EQ(m[1].mtime, 1700000000);
  EXPECT_EQ(m[1].mtimeNanoseconds, 123456700) << "the Windows times keep a tenth of a microsecond";
  EXPECT_EQ(m[1].mode, static_cast<mode_t>(S_IFREG | 0755));
  EXPECT_EQ(m[2].path, std::string(190, 'p'));
  EXPECT_EQ(m[2].data, "padded");
  EXPECT_EQ(m[3].path, "link");
  EXPECT_EQ(m[3].symlink, "dir/sub");
  EXPECT_EQ(m[4].path, "ro.txt");
  EXPECT_EQ(m[4].mode & 0222, 0u) << "the read-only attribute, without a Unix mode";
}

// A sink that refuses everything after `limit` bytes.
class FullSink final : public LzhArchiveSink {
 public:
  explicit FullSink(size_t limit) : m_limit(limit) {}
  bool write(const void *data, size_t size) override {
    if (m_bytes.size() + size > m_limit) return false;
    return m_bytes.write(data, size);
  }
  bool writeAt(uint64_t offset, const void *data, size_t size) override { return m_bytes.writeAt(offset, data, size); }
  bool truncate(uint64_t size) override { return m_bytes.truncate(size); }
  uint64_t size() const override { return m_bytes.size(); }

 private:
  size_t m_limit;
  LzhMemoryArchive m_bytes;
};

TEST(LzhWriter, StopsOnEveryFailureWithItsReason) {
  const std::string text = Text(600000, 8);
  const std::string random = RandomBytes(600000, 8);
  struct Case {
    const char *name;
    const std::string *data;
    uint64_t announced;  // the size given to addFile
    int cancelAt;        // the progress call that answers false; 0: none
    size_t sinkLimit;
    bool reopenFails;
    std::string fileName;
    LzhWriteError want;
  };
  const Case cases[] = {
      {"a file shorter than announced", &text, text.size() + 10, 0, SIZE_MAX, false, "a", LzhWriteError::Read},
      {"cancelled at the first read", &text, text.size(), 1, SIZE_MAX, false, "a", LzhWriteError::Cancelled},
      {"cancelled later", &text, text.size(), 3, SIZE_MAX, false, "a", LzhWriteError::Cancelled},
      {"a full disk", &text, text.size(), 0, 1000, false, "a", LzhWriteError::Write},
      {"a file that cannot be read again", &random, random.size(), 0, SIZE_MAX, true, "a", LzhWriteError::Read},
      {"a name too long for a header", &text, text.size(), 0, SIZE_MAX, false, std::string(70000, 'n'),
       LzhWriteError::Header},
  };
  for (const Case &c : cases) {
    FullSink sink(c.sinkLimit);
    LzhArchiveWriter::Options options;
    options.stretchBytes = 100000;
    int calls = 0;
    LzhArchiveWriter writer(sink, options, [&](uint64_t) { return ++calls != c.cancelAt; });
    StringSource source(*c.data);
    bool ok = writer.addFile(FileHeader(c.fileName), c.announced, source, [&]() -> std::unique_ptr<ByteSource> {
      if (c.reopenFails) return nullptr;
      return std::make_unique<StringSource>(*c.data);
    });
    ok = ok && writer.finish();
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(writer.error(), c.want) << c.name;
    EXPECT_FALSE(writer.addEntry(FileHeader("later"))) << c.name << ": nothing is taken after a failure";
  }
  // A file read by a worker: its reason comes back when its turn comes, after the members before it.
  LzhMemoryArchive sink;
  LzhArchiveWriter writer(sink, {}, [](uint64_t) { return true; });
  auto reads = [](std::string data, bool ok) {
    return [data, ok](uint8_t *buffer, size_t size, std::string *why) {
      if (!ok) *why = "f: changed while it was being packed";
      if (ok) std::memcpy(buffer, data.data(), size);
      return ok;
    };
  };
  EXPECT_TRUE(writer.addFile(FileHeader("a"), 5, reads("aaaaa", true)));
  (void)writer.addFile(FileHeader("f"), 5, reads("", false));
  (void)writer.addFile(FileHeader("b"), 5, reads("bbbbb", true));
  EXPECT_FALSE(writer.finish());
  EXPECT_EQ(writer.error(), LzhWriteError::Read);
  EXPECT_EQ(writer.readFailure(), "f: changed while it was being packed");
}

}  // namespace
