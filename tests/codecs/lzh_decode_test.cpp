// The portable LZH reader of libraries/codecs (the one the self-extracting programs carry) against bsdtar
// on real archives: the ones jlha makes here for every header level and method, and the ones from other
// people's LHA in tests/data/libraries. Damaged and cut archives must fail, never pass or crash.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <iconv.h>

#include <cstring>
#include <map>
#include <string>

#include "libraries/codecs/lzh_decode.h"
#include "tests/codecs/test_support.h"

namespace {

using namespace zt::test;

struct Memory {
  const std::string *bytes;
  size_t pos = 0;
};

long ReadMemory(void *ctx, void *buf, size_t n) {
  auto *m = static_cast<Memory *>(ctx);
  size_t k = std::min(n, m->bytes->size() - m->pos);
  std::memcpy(buf, m->bytes->data() + m->pos, k);
  m->pos += k;
  return static_cast<long>(k);
}

int Append(void *ctx, const void *buf, size_t n) {
  static_cast<std::string *>(ctx)->append(static_cast<const char *>(buf), n);
  return 0;
}

std::string Convert(const char *from, const std::string &bytes) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(bytes.size() * 4 + 4, '\0');
  char *in = const_cast<char *>(bytes.data());
  size_t inLeft = bytes.size(), outLeft = out.size();
  char *o = out.data();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - outLeft);
  return out;
}

// One half of a stored path in UTF-8 as the programs read it: UTF-8 when the bytes are UTF-8, else code
// page 932.
std::string Half(const unsigned char *bytes, size_t n, const uint16_t *wide, size_t wn, bool hasWide) {
  if (hasWide) return Convert("UTF-16LE", std::string(reinterpret_cast<const char *>(wide), wn * 2));
  std::string raw(reinterpret_cast<const char *>(bytes), n);
  std::string utf8 = Convert("UTF-8", raw);
  return utf8.empty() && !raw.empty() ? Convert("CP932", raw) : utf8;
}

// The entry's path: folder and name joined, '\' a separator only after the conversion.
std::string PathOf(const lzh_entry &e) {
  std::string dir = Half(e.dir, e.dir_len, e.wdir, e.wdir_len, e.has_wdir);
  std::string name = Half(e.name, e.name_len, e.wname, e.wname_len, e.has_wname);
  std::string path = dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
  for (char &c : path)
    if (c == '\\') c = '/';
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

struct Walk {
  int end = LZH_OK;  // what stopped the walk: LZH_END for a whole archive
  std::map<std::string, std::string> files;
  std::map<std::string, int> status;
  std::map<std::string, std::string> method;
};

Walk DecodeAll(const std::string &archive, size_t start = 0) {
  Walk w;
  Memory m{&archive, start};
  lzh_input in{ReadMemory, &m};
  for (;;) {
    lzh_entry e;
    w.end = lzh_read_header(&in, &e);
    if (w.end != LZH_OK) break;
    std::string name = PathOf(e);
    std::string data;
    int rc = lzh_decode(&e, &in, Append, &data);
    w.status[name] = rc;
    w.method[name] = e.method;
    if (!lzh_is_folder(&e)) w.files[name] = data;
  }
  return w;
}

// bsdtar's view of the same archive: every regular file by path.
std::map<std::string, std::string> BsdtarFiles(const std::string &archive) {
  QTemporaryDir out;
  int rc = RunIn(out.path().toStdString(),
                 "LC_ALL=C.UTF-8 bsdtar --options hdrcharset=CP932 -xf '" + archive + "' 2>/dev/null");
  EXPECT_EQ(rc, 0) << "bsdtar could not read " << archive;
  return Tree(out.path().toStdString());
}

std::string DataPath(const std::string &name) { return std::string(ZT_TEST_DATA) + "/libraries/" + name; }

TEST(LzhDecode, ArchivesOfOtherPeoplesLhaMatchBsdtar) {
  if (!Have("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
  // Levels 0-2, -lh0-/-lh5-/-lh6-/-lh7-, a folder entry, code page 932 and UTF-16 names, junk in front.
  const char *names[] = {"lha_header0.lzh", "lha_header1.lzh", "lha_header2.lzh",         "lha_lh0.lzh",
                         "lha_lh6.lzh",     "lha_lh7.lzh",     "lha_filename_cp932.lzh", "lha_filename_utf16.lzh"};
  for (const char *name : names) {
    std::string archive = ReadFile(DataPath(name));
    Walk w = DecodeAll(archive);
    EXPECT_EQ(w.end, LZH_END) << name << ": the walk must reach the end mark";
    for (const auto &[path, rc] : w.status) EXPECT_EQ(rc, LZH_OK) << name << ": " << path << " " << lzh_status_text(rc);
    EXPECT_EQ(zt::testing::TreeDifference(w.files, BsdtarFiles(DataPath(name))), "") << name;
  }
}

TEST(LzhDecode, LevelThreeHeadersAreRefusedAsUnsupported) {
  Walk w = DecodeAll(ReadFile(DataPath("lha_header3.lzh")));
  EXPECT_EQ(w.end, LZH_ERR_UNSUPPORTED) << "level 3 is not one the programs unpack: it must not pass as damage or data";
}

// jlha writes every level with -lh5-, -lh6- and -lh7-: text in many blocks with distances near each
// window's size, random bytes (which jlha stores as -lh0-), runs, an empty file, and a code page 932 name
// whose second byte is 0x5C ("y": names in code page 932).
TEST(LzhDecode, EveryLevelAndMethodOfJlha) {
  if (!Have("jlha")) GTEST_SKIP() << "jlha is not installed";
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  fs::create_directories(root / "src/sub/empty");
  std::map<std::string, std::string> want = {
      {"words.txt", Words(1500000, 7)},
      {"sub/random.bin", RandomBytes(90000, 8)},
      {"sub/zeros", std::string(300000, '\0')},
      {"sub/none", ""},
      {"表計算.txt", "CP932 with 0x5C as the second byte\n"},
  };
  for (const auto &[name, bytes] : want) WriteFile(root / "src" / name, bytes);
  for (int level = 0; level <= 2; ++level) {
    for (char method : {'5', '6', '7'}) {
      std::string archive = "t" + std::to_string(level) + method + ".lzh";
      ASSERT_EQ(RunIn(root / "src",
                      std::string("jlha a") + std::to_string(level) + "o" + method + "y ../" + archive +
                          " words.txt sub/random.bin sub/zeros sub/none 表計算.txt >/dev/null 2>&1"),
                0);
      Walk w = DecodeAll(ReadFile(root / archive));
      std::string label = archive;
      EXPECT_EQ(w.end, LZH_END) << label;
      for (const auto &[path, rc] : w.status) EXPECT_EQ(rc, LZH_OK) << label << ": " << path;
      EXPECT_EQ(zt::testing::TreeDifference(w.files, want), "") << label;
      EXPECT_EQ(w.method["words.txt"], std::string("-lh") + method + "-") << label << ": jlha's method must be the one asked";
    }
  }
}

// An archive jlha makes of one file; "" when jlha is missing or fails.
std::string JlhaArchive(const fs::path &root, const std::string &options, const std::string &bytes) {
  if (!Have("jlha")) return {};
  fs::create_directories(root / "in");
  WriteFile(root / "in/member.txt", bytes);
  if (RunIn(root / "in", "jlha " + options + " ../made.lzh member.txt >/dev/null 2>&1") != 0) return {};
  return ReadFile(root / "made.lzh");
}

// One changed byte anywhere in a member's data is noticed (CRC or undecodable data), and so is a cut
// archive; a changed header byte is a header error. The walk never runs past damage silently.
TEST(LzhDecode, DamageIsReported) {
  QTemporaryDir dir;
  for (const char *options : {"a0o5", "a1o6", "a2o7"}) {
    std::string archive = JlhaArchive(fs::path(dir.path().toStdString()) / options, options, Words(150000, 4));
    if (archive.empty()) GTEST_SKIP() << "jlha is not installed or failed";
    ASSERT_EQ(DecodeAll(archive).end, LZH_END) << options;
    Memory m{&archive};
    lzh_input in{ReadMemory, &m};
    lzh_entry first;
    ASSERT_EQ(lzh_read_header(&in, &first), LZH_OK);
    size_t data = m.pos;
    ASSERT_GT(first.packed, 1000u) << options;
    for (size_t at = data; at < data + first.packed; at += first.packed / 29) {
      std::string bad = archive;
      bad[at] = static_cast<char>(bad[at] ^ 0x10);
      Memory bm{&bad};
      lzh_input bin{ReadMemory, &bm};
      lzh_entry e;
      ASSERT_EQ(lzh_read_header(&bin, &e), LZH_OK);
      std::string out;
      int rc = lzh_decode(&e, &bin, Append, &out);
      EXPECT_TRUE(rc == LZH_ERR_CRC || rc == LZH_ERR_DATA) << options << ": a changed data byte at " << at << " gave " << rc;
    }
    std::string badHeader = archive;
    badHeader[8] = static_cast<char>(badHeader[8] ^ 1);  // the packed size, under the header checksum or CRC
    EXPECT_EQ(DecodeAll(badHeader).end, LZH_ERR_HEADER) << options;

    for (size_t cut : {size_t{10}, data - 1, data + first.packed / 2, data + first.packed - 1}) {
      Walk w = DecodeAll(archive.substr(0, cut));
      bool failed = w.end != LZH_END && w.end != LZH_OK;
      for (const auto &[path, rc] : w.status) failed = failed || rc != LZH_OK;
      EXPECT_TRUE(failed) << options << ": an archive cut at " << cut << " must not read as whole";
    }
  }
}

TEST(LzhDecode, WriteRefusalStopsTheMember) {
  QTemporaryDir dir;
  std::string archive = JlhaArchive(dir.path().toStdString(), "a2o6", Words(200000, 5));
  if (archive.empty()) GTEST_SKIP() << "jlha is not installed or failed";
  Memory m{&archive};
  lzh_input in{ReadMemory, &m};
  lzh_entry e;
  ASSERT_EQ(lzh_read_header(&in, &e), LZH_OK);
  int calls = 0;
  auto refuse = [](void *ctx, const void *, size_t) -> int { return ++*static_cast<int *>(ctx) > 0; };
  EXPECT_EQ(lzh_decode(&e, &in, refuse, &calls), LZH_ERR_WRITE);
  EXPECT_EQ(calls, 1) << "a refused write is the last one";
}

TEST(LzhDecode, Crc16KnownValue) {
  // CRC-16/ARC of "123456789" is 0xBB3D.
  EXPECT_EQ(lzh_crc16(0, "123456789", 9), 0xBB3D);
  EXPECT_EQ(lzh_crc16(lzh_crc16(0, "1234", 4), "56789", 5), 0xBB3D);
}

}  // namespace
