// UnZip32 on Deflate64 (method 9) zips written by 7zz: several members with folders and a Japanese name, a
// member with repeats 35-60 KiB apart (distance codes 30 and 31), the same zip behind a program stub and
// rewritten with zip64 fields and data descriptors; compared with the sources, with `7zz x`, and with the
// same files zipped with plain Deflate (times and permissions as for any member). Damage: a changed byte
// in the compressed data, a truncated archive.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <cstdlib>
#include <random>
#include <vector>

#include "library_test_support.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

uint32_t Get(const std::string &b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n; i-- > 0;) v = v << 8 | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
  return v;
}
void Put(std::string &out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

struct Member {
  size_t central;  // its central directory header
  uint16_t method;
  uint32_t compressed, size, local;
};

// The members of a plain (not zip64) zip with nothing before it, as 7zz writes it.
std::vector<Member> Members(const std::string &zip) {
  const size_t end = zip.rfind("PK\x05\x06");
  std::vector<Member> out;
  if (end == std::string::npos) return out;
  size_t at = Get(zip, end + 16, 4);
  for (uint32_t n = Get(zip, end + 10, 2); n-- > 0;) {
    out.push_back({at, static_cast<uint16_t>(Get(zip, at + 10, 2)), Get(zip, at + 20, 4), Get(zip, at + 24, 4),
                   Get(zip, at + 42, 4)});
    at += 46 + Get(zip, at + 28, 2) + Get(zip, at + 30, 2) + Get(zip, at + 32, 2);
  }
  return out;
}

size_t DataStart(const std::string &zip, const Member &m) {
  return m.local + 30 + Get(zip, m.local + 26, 2) + Get(zip, m.local + 28, 2);
}

// The same zip with zip64 sizes and offsets everywhere, and the sizes and CRC of each member in a zip64
// data descriptor after its data (local headers hold zeros), as streaming writers do.
std::string Zip64WithDescriptors(const std::string &zip) {
  std::string out, central;
  for (const Member &m : Members(zip)) {
    const uint32_t crc = Get(zip, m.central + 16, 4);
    const uint64_t localAt = out.size();
    const size_t nameLen = Get(zip, m.local + 26, 2), extraLen = Get(zip, m.local + 28, 2);
    std::string local = zip.substr(m.local, 30);
    local[6] = static_cast<char>(local[6] | 8);
    local.replace(14, 12, std::string("\0\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 12));
    local.replace(4, 2, std::string("\x2d\x00", 2));
    std::string z64;
    Put(z64, 1, 2), Put(z64, 16, 2), Put(z64, 0, 8), Put(z64, 0, 8);
    local.replace(28, 2, std::string{static_cast<char>((extraLen + z64.size()) & 0xff),
                                     static_cast<char>((extraLen + z64.size()) >> 8)});
    out += local + zip.substr(m.local + 30, nameLen) + z64 + zip.substr(m.local + 30 + nameLen, extraLen);
    out += zip.substr(DataStart(zip, m), m.compressed);
    out += "PK\x07\x08";
    Put(out, crc, 4), Put(out, m.compressed, 8), Put(out, m.size, 8);

    const size_t cNameLen = Get(zip, m.central + 28, 2), cExtraLen = Get(zip, m.central + 30, 2),
                 commentLen = Get(zip, m.central + 32, 2);
    std::string h = zip.substr(m.central, 46);
    h[8] = static_cast<char>(h[8] | 8);
    h.replace(6, 2, std::string("\x2d\x00", 2));
    h.replace(20, 8, std::string(8, '\xff'));
    h.replace(42, 4, std::string(4, '\xff'));
    std::string c64;
    Put(c64, 1, 2), Put(c64, 24, 2), Put(c64, m.size, 8), Put(c64, m.compressed, 8), Put(c64, localAt, 8);
    h.replace(30, 2, std::string{static_cast<char>((cExtraLen + c64.size()) & 0xff),
                                 static_cast<char>((cExtraLen + c64.size()) >> 8)});
    central += h + zip.substr(m.central + 46, cNameLen) + c64 + zip.substr(m.central + 46 + cNameLen, cExtraLen) +
               zip.substr(m.central + 46 + cNameLen + cExtraLen, commentLen);
  }
  const uint64_t centralAt = out.size(), count = Members(zip).size();
  out += central;
  const uint64_t record64At = out.size();
  out += "PK\x06\x06";
  Put(out, 44, 8), Put(out, 0x2d, 2), Put(out, 0x2d, 2), Put(out, 0, 4), Put(out, 0, 4);
  Put(out, count, 8), Put(out, count, 8), Put(out, central.size(), 8), Put(out, centralAt, 8);
  out += "PK\x06\x07";
  Put(out, 0, 4), Put(out, record64At, 8), Put(out, 1, 4);
  out += "PK\x05\x06";
  Put(out, 0, 4), Put(out, 0xffff, 2), Put(out, 0xffff, 2), Put(out, 0xffffffff, 4), Put(out, 0xffffffff, 4);
  Put(out, 0, 2);
  return out;
}

// Pieces of random bytes that come again 35-60 KiB later (distance codes 30 and 31), and text.
std::string FarRepeats(size_t size) {
  std::string out;
  std::mt19937 rng(5);
  while (out.size() < size) {
    const std::string piece = RandomBytes(3000, rng());
    out += piece + RandomBytes(35000 + rng() % 25000, rng()) + piece;
    for (int i = 0; i < 400; ++i) out += "行 " + std::to_string(rng() % 1000) + " deflate64\n";
  }
  return out;
}

class Deflate64Zip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is not installed";
    m_zip = Archiver::load("UnZip32.so", "UnZip");
    ASSERT_TRUE(m_zip);
    m_root = m_dir.path().toStdString();
    const std::string src = m_root + "/src";
    fs::create_directories(src + "/資料/深い");
    fs::create_directories(src + "/empty folder");
    WriteFile(src + "/far.bin", FarRepeats(700000));
    WriteFile(src + "/資料/日本語の名前.txt", std::string(20000, 'a') + "こんにちは\n");
    WriteFile(src + "/資料/深い/zeros.bin", std::string(300000, '\0'));
    WriteFile(src + "/empty.txt", "");
    ASSERT_EQ(Shell("chmod 755 " + Sh(src + "/資料/深い/zeros.bin") + " && touch -d '2011-03-11 14:46:00' " +
                    Sh(src + "/far.bin")), 0);
    ASSERT_EQ(Shell("cd " + Sh(src) + " && 7zz a -tzip -mm=Deflate64 ../a.zip . >/dev/null"), 0);
    ASSERT_EQ(Shell("cd " + Sh(src) + " && 7zz a -tzip -mm=Deflate ../plain.zip . >/dev/null"), 0);
    m_bytes = ReadFile(m_root + "/a.zip");
    int deflate64 = 0;
    for (const Member &m : Members(m_bytes)) deflate64 += m.method == 9;
    ASSERT_EQ(deflate64, 3) << "7zz did not write Deflate64";
    m_sources = TreeOf(src);
  }

  // Extracts archive into a new folder: the result, and the tree.
  int Extract(const std::string &archive, const std::string &folder) {
    return m_zip->run("-x " + Q(archive) + " " + Q(folder + "/"));
  }

  QTemporaryDir m_dir;
  std::string m_root, m_bytes;
  std::unique_ptr<Archiver> m_zip;
  std::map<std::string, std::string> m_sources;
};

TEST_F(Deflate64Zip, ExtractsLike7zzAndLikeAPlainDeflateZip) {
  ASSERT_EQ(Shell("7zz x -o" + Sh(m_root + "/theirs") + " " + Sh(m_root + "/a.zip") + " >/dev/null"), 0);
  const auto theirs = TreeOf(m_root + "/theirs");
  EXPECT_EQ(TreeDifference(theirs, m_sources), "");

  struct Case {
    const char *name;
    std::string bytes;
  };
  const Case cases[] = {
      {"as 7zz wrote it", m_bytes},
      {"behind a program stub", "MZ" + RandomBytes(5000, 3) + m_bytes},
      {"zip64 with data descriptors", Zip64WithDescriptors(m_bytes)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string archive = m_root + "/case" + std::to_string(i) + ".zip";
    const std::string ours = m_root + "/ours" + std::to_string(i);
    WriteFile(archive, cases[i].bytes);
    EXPECT_EQ(Extract(archive, ours), 0) << "case " << i << " " << cases[i].name << ": " << m_zip->output();
    EXPECT_EQ(TreeDifference(TreeOf(ours), theirs), "") << "case " << i << " " << cases[i].name;
    EXPECT_EQ(TemporaryLeftovers(ours), 0) << "case " << i;
    EXPECT_NE(m_zip->check(archive, 2), 0) << "case " << i << " " << cases[i].name;
  }

  // Times and permissions come out as for the same files deflated.
  ASSERT_EQ(Extract(m_root + "/plain.zip", m_root + "/plain"), 0) << m_zip->output();
  for (const char *name : {"far.bin", "資料/深い/zeros.bin", "資料/日本語の名前.txt"}) {
    const fs::path a = fs::path(m_root) / "ours0" / name, b = fs::path(m_root) / "plain" / name;
    EXPECT_EQ(fs::last_write_time(a), fs::last_write_time(b)) << name;
    EXPECT_EQ(fs::status(a).permissions(), fs::status(b).permissions()) << name;
  }

  // An existing file is asked about as for any member; the answer here (no window: keep it) keeps it.
  WriteFile(m_root + "/ours0/far.bin", "mine");
  EXPECT_NE(Extract(m_root + "/case0.zip", m_root + "/ours0"), 0);
  EXPECT_EQ(ReadFile(m_root + "/ours0/far.bin"), "mine");
  {
    ScopedAnswers yes(m_zip->functions(), "yes");
    EXPECT_EQ(Extract(m_root + "/case0.zip", m_root + "/ours0"), 0) << m_zip->output();
  }
  EXPECT_TRUE(ReadFile(m_root + "/ours0/far.bin") == m_sources["far.bin"]);
}

TEST_F(Deflate64Zip, DamageFailsAndLeavesNoDamagedFile) {
  const Member far = [&] {
    for (const Member &m : Members(m_bytes))
      if (m.method == 9 && m.size > 500000) return m;
    return Member{};
  }();
  ASSERT_GT(far.size, 0u);
  struct Case {
    const char *name;
    std::string bytes;
  };
  std::vector<Case> cases;
  for (size_t part : {1, 3, 6, 9}) {
    std::string bad = m_bytes;
    bad[DataStart(m_bytes, far) + far.compressed * part / 10] ^= 0x5a;
    cases.push_back({"a byte changed in far.bin's data", bad});
  }
  cases.push_back({"truncated in the middle", m_bytes.substr(0, m_bytes.size() / 2)});
  {
    // Every byte of the data sound, the CRC recorded for it changed: only the check after inflating sees it.
    std::string bad = m_bytes;
    bad[far.central + 16] ^= 1;
    cases.push_back({"far.bin's recorded CRC changed", bad});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string archive = m_root + "/bad" + std::to_string(i) + ".zip";
    const std::string out = m_root + "/out" + std::to_string(i);
    WriteFile(archive, cases[i].bytes);
    EXPECT_NE(Extract(archive, out), 0) << "case " << i << " " << cases[i].name;
    EXPECT_EQ(m_zip->check(archive, 2), 0) << "case " << i << " " << cases[i].name;
    EXPECT_FALSE(fs::exists(out + "/far.bin")) << "case " << i << " " << cases[i].name;
    for (const auto &[name, content] : TreeOf(out)) {
      auto it = m_sources.find(name);
      ASSERT_TRUE(it != m_sources.end()) << "case " << i << ": unexpected " << name;
      EXPECT_EQ(it->second, content) << "case " << i << ": " << name;
    }
    EXPECT_EQ(TemporaryLeftovers(out), 0) << "case " << i;
  }
}

}  // namespace
