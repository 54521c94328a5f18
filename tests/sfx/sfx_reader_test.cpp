// The portable parts the self-extracting programs carry, on the host: the member-name check and the
// cabinet reader (against cabextract on cabinets that gcab makes here and on other people's).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "libraries/sfx/cab_read.h"
#include "libraries/sfx/sfx_path.h"
#include "tests/codecs/test_support.h"
#include "tests/sfx/sfx_test_support.h"

namespace {

using namespace zt::test;

TEST(SfxSafePath, NamesThatStayInTheFolderAndNamesThatDoNot) {
  struct Case {
    std::u16string in;
    int want;
    std::u16string out;
  };
  const Case cases[] = {
      {u"a.txt", SFX_PATH_OK, u"a.txt"},
      {u"a/b\\c.txt", SFX_PATH_OK, u"a\\b\\c.txt"},
      {u"./a//b/", SFX_PATH_OK, u"a\\b"},
      {u"日本語/表.txt", SFX_PATH_OK, u"日本語\\表.txt"},
      {u".hidden", SFX_PATH_OK, u".hidden"},
      {u"a..b", SFX_PATH_OK, u"a..b"},
      {u"console.txt", SFX_PATH_OK, u"console.txt"},  // only the exact device names are devices
      {u"com10", SFX_PATH_OK, u"com10"},
      {u"", SFX_PATH_EMPTY, u""},
      {u"./", SFX_PATH_EMPTY, u""},
      {u"../x", SFX_PATH_ESCAPES, u""},
      {u"a/../../x", SFX_PATH_ESCAPES, u""},
      {u"a\\..\\x", SFX_PATH_ESCAPES, u""},
      {u"/etc/passwd", SFX_PATH_ESCAPES, u""},
      {u"\\Windows\\x", SFX_PATH_ESCAPES, u""},
      {u"\\\\server\\share\\x", SFX_PATH_ESCAPES, u""},
      {u"C:x", SFX_PATH_ESCAPES, u""},
      {u"C:\\x", SFX_PATH_ESCAPES, u""},
      {u"a/C:x", SFX_PATH_INVALID, u""},       // a stream of a or a drive further on: neither is a name
      {u"file.txt:stream", SFX_PATH_INVALID, u""},
      {u"CON", SFX_PATH_INVALID, u""},
      {u"con.txt", SFX_PATH_INVALID, u""},
      {u"a/Nul .txt", SFX_PATH_INVALID, u""},
      {u"lpt1", SFX_PATH_INVALID, u""},
      {u"COM\u00B9.log", SFX_PATH_INVALID, u""},
      {u"conout$", SFX_PATH_INVALID, u""},
      {u"a|b", SFX_PATH_INVALID, u""},
      {u"a?b", SFX_PATH_INVALID, u""},
      {u"a\u0001b", SFX_PATH_INVALID, u""},
      {u"dir./x", SFX_PATH_INVALID, u""},      // Windows would drop the dot and write into "dir"
      {u"x ", SFX_PATH_INVALID, u""},
      {u".. /x", SFX_PATH_INVALID, u""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    uint16_t out[64] = {0};
    int rc = sfx_safe_path(reinterpret_cast<const uint16_t *>(c.in.data()), c.in.size(), out, 64);
    EXPECT_EQ(rc, c.want) << "case " << i;
    if (rc == SFX_PATH_OK && c.want == SFX_PATH_OK) {
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(out)), c.out) << "case " << i;
    }
  }
  uint16_t small[4];
  std::u16string longName = u"abcdefgh";
  EXPECT_EQ(sfx_safe_path(reinterpret_cast<const uint16_t *>(longName.data()), longName.size(), small, 4),
            SFX_PATH_TOO_LONG);
}

int ReadString(void *ctx, uint64_t offset, void *buf, size_t n) {
  auto *s = static_cast<const std::string *>(ctx);
  if (offset > s->size() || n > s->size() - offset) return -1;
  std::memcpy(buf, s->data() + offset, n);
  return 0;
}

int Append(void *ctx, const void *buf, size_t n) {
  static_cast<std::string *>(ctx)->append(static_cast<const char *>(buf), n);
  return 0;
}

std::string ToUtf8(const char *from, const std::string &bytes) {
  iconv_t cd = iconv_open("UTF-8", from);
  std::string out(bytes.size() * 4 + 4, '\0');
  char *in = const_cast<char *>(bytes.data());
  char *o = out.data();
  size_t inLeft = bytes.size(), outLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - outLeft);
  return out;
}

struct CabWalk {
  int open = CAB_OK;
  std::map<std::string, std::string> files;
  std::map<std::string, int> status;
};

// Names as the program reads them: UTF-8 when flagged or valid, else code page 932; '\' after converting.
CabWalk DecodeCab(const std::string &cabinet) {
  CabWalk w;
  cab_reader *r = nullptr;
  w.open = cab_open(ReadString, const_cast<std::string *>(&cabinet), &r);
  if (w.open != CAB_OK) return w;
  for (size_t i = 0; i < cab_file_count(r); ++i) {
    const cab_file *f = cab_file_at(r, i);
    std::string raw(reinterpret_cast<const char *>(f->name));
    std::string name = ToUtf8("UTF-8", raw);
    if (name.empty() && !(f->attributes & 0x80)) name = ToUtf8("CP932", raw);
    for (char &c : name)
      if (c == '\\') c = '/';
    std::string data;
    w.status[name] = cab_extract(r, i, Append, &data);
    w.files[name] = data;
  }
  cab_close(r);
  return w;
}

std::map<std::string, std::string> CabextractFiles(const std::string &cabinet) {
  QTemporaryDir out;
  EXPECT_EQ(RunIn(out.path().toStdString(), "cabextract -q '" + cabinet + "'"), 0) << cabinet;
  auto files = Files(out.path().toStdString());
  RunIn(out.path().toStdString(), "chmod -R u+w .");  // read-only members, so that the folder can go
  return files;
}

TEST(SfxCabReader, CabinetsOfGcabAndOfOtherPeoplesToolsMatchCabextract) {
  if (!Have("cabextract")) GTEST_SKIP() << "cabextract is not installed";
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  std::vector<std::string> cabinets = {std::string(ZT_TEST_DATA) + "/cab/cab_1.cab",
                                       std::string(ZT_TEST_DATA) + "/cab/cab_2.cab"};
  if (Have("gcab")) {
    SampleTree(root / "src");
    for (const char *zip : {"", "-z "}) {
      std::string name = std::string("gcab") + (*zip ? "_mszip" : "_stored") + ".cab";
      ASSERT_EQ(RunIn(root / "src", std::string("gcab -c ") + zip + "../" + name + " words.txt bin 日本語"), 0);
      cabinets.push_back((root / name).string());
    }
  } else {
    ADD_FAILURE() << "gcab is not installed; only the fixtures were read";
  }
  for (const std::string &cabinet : cabinets) {
    CabWalk w = DecodeCab(ReadFile(cabinet));
    ASSERT_EQ(w.open, CAB_OK) << cabinet;
    for (const auto &[name, rc] : w.status) EXPECT_EQ(rc, CAB_OK) << cabinet << ": " << name;
    EXPECT_EQ(TreeDifference(w.files, CabextractFiles(cabinet)), "") << cabinet;
  }
}

// Code page 932 names with '\\' separators and 0x5C as a second byte (表), as Japanese Windows writes
// them, and a name flagged UTF-8; cabextract copies such bytes as they are, so the tree is spelled out.
TEST(SfxCabReader, CodePage932AndUtf8Names) {
  std::string words = Words(70000, 23);
  CabWalk w = DecodeCab(StoredCab({{"\x95\x5C\\\x88\xEA\x97\x97\x95\x5C.txt", words},
                                   {"\x8A\xBF\x8E\x9A.txt", "kanji\n"},
                                   {"utf8\\\xE6\xBC\xA2.txt", "flagged\n", 0xA0}}));
  ASSERT_EQ(w.open, CAB_OK);
  EXPECT_EQ(TreeDifference(w.files, {{"表/一覧表.txt", words}, {"漢字.txt", "kanji\n"}, {"utf8/漢.txt", "flagged\n"}}), "");
  for (const auto &[name, rc] : w.status) EXPECT_EQ(rc, CAB_OK) << name;
}

TEST(SfxCabReader, DamageSetsAndUnsupportedMethodsAreReported) {
  if (!Have("gcab")) GTEST_SKIP() << "gcab is not installed";
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  WriteFile(root / "src/a.txt", Words(200000, 21));
  WriteFile(root / "src/b.txt", Words(50000, 22));
  ASSERT_EQ(RunIn(root / "src", "gcab -c -z ../m.cab a.txt b.txt"), 0);
  std::string cabinet = ReadFile(root / "m.cab");
  ASSERT_EQ(DecodeCab(cabinet).open, CAB_OK);
  // every few kilobytes of the data blocks, one changed byte: a checksum or inflate error, never silence
  size_t dataStart = cabinet.find("CK");
  ASSERT_NE(dataStart, std::string::npos);
  for (size_t at = dataStart + 8; at < cabinet.size(); at += 7919) {
    std::string bad = cabinet;
    bad[at] = static_cast<char>(bad[at] ^ 0x04);
    CabWalk w = DecodeCab(bad);
    bool failed = w.open != CAB_OK;
    for (const auto &[name, rc] : w.status) failed = failed || rc != CAB_OK;
    EXPECT_TRUE(failed) << "a changed byte at " << at << " went unnoticed";
  }
  EXPECT_EQ(DecodeCab(cabinet.substr(0, cabinet.size() - 100)).status["b.txt"], CAB_ERR_DATA) << "a cut cabinet";
  EXPECT_EQ(DecodeCab(ReadFile(std::string(ZT_TEST_DATA) + "/cab/cab_multi.p1.cab")).open, CAB_ERR_UNSUPPORTED)
      << "a cabinet of a set";
  CabWalk lzx = DecodeCab(ReadFile(std::string(ZT_TEST_DATA) + "/cab/cab_lzx_e8.cab"));
  ASSERT_EQ(lzx.open, CAB_OK);
  for (const auto &[name, rc] : lzx.status) EXPECT_EQ(rc, CAB_ERR_UNSUPPORTED) << name;
  EXPECT_EQ(DecodeCab("MSCF but nothing else").open, CAB_ERR_FORMAT);
}

}  // namespace
