// Damaged and malformed archives: a flipped byte in member data, a bad gzip CRC (which libarchive itself
// does not check), a truncated file, an empty file, random bytes behind a valid signature. Each must give a
// non-zero result and a zero mode-2 check, and leave no file whose content differs from the sound archive's.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <random>

#include "library_test_support.h"
#include "tests/libraries/fixture_writers.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

enum class Damage { FlipMiddle, FlipGzipCrc, FlipHeaderOf, Truncate, Empty, RandomAfterSignature };

struct Row {
  const char *name;
  const char *fileName, *prefix, *extract, *folderEnd;
  const char *make;  // shell: makes {A} from {S}, or "data:<file>" for a test data archive
  Damage damage;
  const char *signature = "";  // RandomAfterSignature: the bytes kept; FlipHeaderOf: the member's name
  // The damage leaves the kind recognisable: mode 0 must still say yes (the program then tests and
  // unpacks it, and reports the damage), as for any archive whose headers are intact.
  bool kindSurvives = false;
};

#define UNLHA "Unlha32.so", "Unlha", "x ", "/"
#define UNZIP "UnZip32.so", "UnZip", "-x ", "/"
#define UNRAR "UnRar32.so", "Unrar", "-x ", "//"
#define TAR "Tar32.so", "Tar", "-x ", "//"

const Row kRows[] = {
    {"zip_flipped_data", UNZIP, "cd {S} && zip -qr {A} .", Damage::FlipMiddle},
    {"zip_truncated", UNZIP, "cd {S} && zip -qr {A} .", Damage::Truncate},
    {"zip_empty", UNZIP, "", Damage::Empty},
    {"zip_random_after_signature", UNZIP, "", Damage::RandomAfterSignature, "PK\x03\x04"},
    {"lzh_flipped_data", UNLHA, "cd {S} && jlha a {A} data.bin small.txt >/dev/null", Damage::FlipMiddle},
    {"lzh_truncated", UNLHA, "cd {S} && jlha a {A} data.bin small.txt >/dev/null", Damage::Truncate},
    {"lzh_empty", UNLHA, "", Damage::Empty},
    {"lzh_random_after_signature", UNLHA, "", Damage::RandomAfterSignature, "\x20\x00-lh5-"},
    {"rar5_flipped_data", UNRAR, "data:rar5_compressed.rar", Damage::FlipMiddle},
    {"rar4_flipped_data", UNRAR, "data:rar.rar", Damage::FlipMiddle},
    {"rar_truncated", UNRAR, "data:rar5_solid.rar", Damage::Truncate},
    {"rar_empty", UNRAR, "", Damage::Empty},
    {"rar_random_after_signature", UNRAR, "", Damage::RandomAfterSignature, "Rar!\x1a\x07\x01"},
    // The first blocks of these come out before the damage; in the small ones (a few hundred bytes) the
    // whole stream, its checksum included, is read while the archive is first opened.
    {"tar_gz_flipped_data", TAR, "cd {S} && bsdtar -czf {A} .", Damage::FlipMiddle, "", true},
    {"tar_gz_bad_crc_only", TAR, "cd {S} && bsdtar -czf {A} .", Damage::FlipGzipCrc, "", true},
    {"tar_bz2_flipped_data", TAR, "cd {S} && bsdtar -cjf {A} .", Damage::FlipMiddle, "", true},
    {"tar_xz_flipped_data", TAR, "cd {S} && bsdtar -cJf {A} .", Damage::FlipMiddle, "", true},
    // Blocks decoded side by side: the damaged one is not the first, and those after it are decoded ahead.
    {"tar_xz_blocks_flipped_data", TAR, "cd {S} && bsdtar -cf - . | xz -T 4 --block-size=40KiB > {A}", Damage::FlipMiddle,
     "", true},
    {"tar_gz_small_flipped_data", TAR, "cd {S} && bsdtar -czf {A} small.txt", Damage::FlipMiddle, "", true},
    {"tar_bz2_small_flipped_data", TAR, "cd {S} && bsdtar -cjf {A} small.txt", Damage::FlipMiddle, "", true},
    {"tar_xz_small_flipped_data", TAR, "cd {S} && bsdtar -cJf {A} small.txt", Damage::FlipMiddle, "", true},
    {"lone_gz_small_bad_crc_only", TAR, "gzip -c {S}/small.txt > {A}", Damage::FlipGzipCrc, "", true},
    {"tar_gz_truncated", TAR, "cd {S} && bsdtar -czf {A} .", Damage::Truncate, "", true},
    {"tar_damaged_header", TAR, "cd {S} && bsdtar -cf {A} .", Damage::FlipHeaderOf, "small.txt", true},
    {"lone_gz_bad_crc_only", TAR, "gzip -c {S}/data.bin > {A}", Damage::FlipGzipCrc, "", true},
    {"lone_gz_flipped_data", TAR, "gzip -c {S}/data.bin > {A}", Damage::FlipMiddle, "", true},
    {"tar_empty", TAR, "", Damage::Empty},
    {"tar_random_after_gzip_signature", TAR, "", Damage::RandomAfterSignature, "\x1f\x8b\x08"},
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

std::string Replace(std::string text, const std::string &key, const std::string &value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

class Damaged : public ::testing::TestWithParam<Row> {};

TEST_P(Damaged, FailsAndLeavesNoBadFile) {
  const Row &row = GetParam();
  auto library = Archiver::load(row.fileName, row.prefix);
  ASSERT_TRUE(library) << row.fileName;
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string archive = root + "/archive.bin";
  std::map<std::string, std::string> sound;  // what the undamaged archive holds
  std::string make = row.make;
  if (make.starts_with("data:")) {
    fs::copy_file(DataFile(make.substr(5)), archive);
  } else if (!make.empty()) {
    std::string tool = make.substr(make.rfind("&& ") == std::string::npos ? 0 : make.rfind("&& ") + 3);
    tool = tool.substr(0, tool.find(' '));
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    fs::create_directories(root + "/src");
    std::mt19937 rng(7);
    std::string data;
    for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>(i % 5 == 0 ? rng() : 'x' + i % 2));
    WriteFile(root + "/src/data.bin", data);
    WriteFile(root + "/src/small.txt", "small\n");
    ASSERT_EQ(Shell(Replace(Replace(make, "{A}", Sh(archive)), "{S}", Sh(root + "/src"))), 0) << make;
  }
  if (fs::exists(archive)) {
    ASSERT_EQ(library->run(row.extract + Q(archive) + " " + Q(root + "/sound" + row.folderEnd)), 0)
        << "the undamaged archive must unpack: " << library->output();
    sound = TreeOf(root + "/sound");
  }
  std::string bytes = fs::exists(archive) ? ReadFile(archive) : "";
  switch (row.damage) {
    case Damage::FlipMiddle:
      bytes[bytes.size() / 2] ^= 0x55;
      break;
    case Damage::FlipGzipCrc:
      bytes[bytes.size() - 8] ^= 0x01;  // the trailer's CRC-32: the data itself is intact
      break;
    case Damage::FlipHeaderOf: {
      const size_t at = bytes.find(row.signature);  // the name field of the member's header
      ASSERT_NE(at, std::string::npos) << row.signature;
      bytes[at] ^= 0x20;  // the header's checksum no longer matches
      break;
    }
    case Damage::Truncate:
      bytes.resize(bytes.size() / 2);
      break;
    case Damage::Empty:
      bytes.clear();
      break;
    case Damage::RandomAfterSignature: {
      bytes = row.signature;
      if (bytes.empty()) bytes.assign(row.signature, 7);
      std::mt19937 rng(11);
      for (int i = 0; i < 8192; ++i) bytes.push_back(static_cast<char>(rng()));
      break;
    }
  }
  WriteFile(archive, bytes);
  const std::string out = root + "/out";
  EXPECT_NE(library->run(row.extract + Q(archive) + " " + Q(out + row.folderEnd)), 0) << "damage must be reported";
  EXPECT_EQ(library->check(archive, 2), 0) << "mode 2 must fail a damaged archive";
  if (row.kindSurvives) {
    EXPECT_NE(library->check(archive, 0), 0) << "mode 0 answers the kind; the damage is mode 2's to report";
  }
  for (const auto &[name, content] : TreeOf(out)) {
    auto it = sound.find(name);
    ASSERT_TRUE(it != sound.end()) << "unexpected file " << name;
    EXPECT_EQ(it->second, content) << "a file under its final name holds damaged data: " << name;
  }
  EXPECT_EQ(TemporaryLeftovers(out), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, Damaged, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// libarchive checks no checksum of a stored RAR member: the library does, CRC-32 and BLAKE2sp alike.
TEST(DamagedRar, StoredMembersAreChecked) {
  auto rar = Archiver::load(kUnrar);
  ASSERT_TRUE(rar);
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::vector<FixtureMember> members = {{"a.txt", FixtureMember::File, "stored and checked"},
                                              {"b.txt", FixtureMember::File, "second"}};
  struct Case {
    const char *what;
    std::string archive;
  };
  const Case cases[] = {{"rar4 CRC-32", MakeRar4(members)},
                        {"rar5 CRC-32", MakeRar5(members, Rar5Sums::Crc)},
                        {"rar5 BLAKE2sp", MakeRar5(members, Rar5Sums::Blake2)},
                        {"rar5 both", MakeRar5(members, Rar5Sums::Both)}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string sound = root + "/sound" + std::to_string(i) + ".rar";
    WriteFile(sound, cases[i].archive);
    EXPECT_EQ(rar->run(kUnrar.command(sound, root + "/s" + std::to_string(i))), 0) << rar->output();
    EXPECT_NE(rar->check(sound, 2), 0) << "a sound archive passes";
    std::string bytes = cases[i].archive;
    bytes[bytes.find("checked")] ^= 0x20;
    const std::string bad = root + "/bad" + std::to_string(i) + ".rar";
    WriteFile(bad, bytes);
    const std::string out = root + "/b" + std::to_string(i);
    EXPECT_NE(rar->run(kUnrar.command(bad, out)), 0) << "the changed byte must be found";
    EXPECT_FALSE(fs::exists(out + "/a.txt")) << "no damaged member under its name";
    EXPECT_EQ(ReadFile(out + "/b.txt"), "second") << "the sound member still comes out";
    EXPECT_EQ(rar->check(bad, 2), 0);
    EXPECT_NE(rar->check(bad, 0), 0) << "still a RAR archive";
  }
}

}  // namespace
