// Many members through every reading library's side-by-side path, against the tree they were made from by the
// usual tools: the same files and bytes (small members through the pool's workers, big ones written on the
// calling thread between them), mode 2 agreeing; and damage in the middle of an archive fails the call and the
// check with no temporary file left and no file of wrong bytes under its name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/libraries/library_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace zt::test;

// Only the regular files of a tree (archives made without folder entries leave no empty folders to compare).
std::map<std::string, std::string> Files(const std::string &root) {
  std::map<std::string, std::string> files;
  for (const auto &[name, bytes] : TreeOf(root))
    if (!name.ends_with('/')) files.emplace(name, bytes);
  return files;
}

class ParallelRead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_root = fs::temp_directory_path() / ("zt-parallel-" + std::to_string(getpid()));
    fs::remove_all(s_root);
    const fs::path src = s_root / "src";
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
      const fs::path folder = src / ("d" + std::to_string(i % 15)) / (i % 2 ? "one" : "sub");
      fs::create_directories(folder);
      std::string data;
      const size_t size = static_cast<size_t>(i) * 997 % 60000;
      while (data.size() < size) data += "word" + std::to_string(rng() % 5000) + (rng() % 7 ? " " : "\n");
      data.resize(size);
      WriteFile((folder / ("f" + std::to_string(i) + ".txt")).string(), data);
    }
    // Two members too big to be read ahead: written on the calling thread between the others.
    for (int i = 0; i < 2; ++i) {
      std::string big;
      while (big.size() < (5u << 20)) big += "line " + std::to_string(rng()) + "\n";
      WriteFile((src / ("d" + std::to_string(3 + i)) / "big.log").string(), big);
    }
  }
  static void TearDownTestSuite() { fs::remove_all(s_root); }

  static std::string Pack(const std::string &name, const std::string &command) {
    const std::string archive = (s_root / name).string();
    if (!fs::exists(archive)) {
      EXPECT_EQ(Shell("cd " + Sh((s_root / "src").string()) + " && { " + command +
                      "; } >/dev/null 2>&1"),
                0)
          << command;
    }
    return archive;
  }

  static fs::path s_root;
};
fs::path ParallelRead::s_root;

struct Format {
  const char *name;
  LibraryUse library;
  const char *tool;
  const char *command;  // run in the tree, ARCHIVE replaced
};
const Format kFormats[] = {
    {"a.zip", kUnZip, "zip", "zip -qr ARCHIVE ."},
    {"a.lzh", kUnlha, "jlha", "find . -type f | sed 's|^./||' | sort | xargs jlha aq ARCHIVE"},
    {"a.tar", kTar, "bsdtar", "bsdtar -cf ARCHIVE d0 d1 d2 d3 d4 d5 d6 d7 d8 d9 d10 d11 d12 d13 d14"},
    {"a.gnu.tar", kTar, "tar", "tar --format=gnu -cf ARCHIVE d0 d1 d2 d3 d4 d5 d6 d7 d8 d9 d10 d11 d12 d13 d14"},
    {"a.tar.gz", kTar, "bsdtar", "bsdtar -czf ARCHIVE d0 d1 d2 d3 d4 d5 d6 d7 d8 d9 d10 d11 d12 d13 d14"},
    {"a.tar.bz2", kTar, "bsdtar", "bsdtar -cjf ARCHIVE d0 d1 d2 d3 d4 d5 d6 d7 d8 d9 d10 d11 d12 d13 d14"},
    {"a.tar.xz", kTar, "xz", "bsdtar -cf - d0 d1 d2 d3 d4 d5 d6 d7 d8 d9 d10 d11 d12 d13 d14 | xz -T 2 --block-size=2MiB > ARCHIVE"},
    {"a.cab", kCab, "gcab", "find . -type f | sed 's|^./||' | sort | xargs gcab -cz ARCHIVE"},
    {"a.arj", kUnarj, "arj", "arj a -r -y ARCHIVE '*'"},
};

std::string Command(const Format &f, const std::string &archive) {
  std::string c = f.command;
  return c.replace(c.find("ARCHIVE"), 7, Sh(archive));
}

TEST_F(ParallelRead, EveryFormatGivesBackItsTree) {
  const auto want = Files((s_root / "src").string());
  std::string missing;
  for (const Format &f : kFormats) {
    SCOPED_TRACE(f.name);
    if (!HaveTool(f.tool)) {
      missing += std::string(" ") + f.tool;
      continue;
    }
    const std::string archive = Pack(f.name, Command(f, (s_root / f.name).string()));
    auto lib = Archiver::load(f.library);
    ASSERT_TRUE(lib);
    const std::string out = (s_root / (std::string("out-") + f.name)).string();
    EXPECT_EQ(lib->run(f.library.command(archive, out + "/")), 0) << lib->output();
    EXPECT_EQ(TreeDifference(Files(out), want), "");
    EXPECT_EQ(TemporaryLeftovers(out), 0);
    EXPECT_NE(lib->check(archive, 2), 0);
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left out, not installed (scripts/setup.sh installs them):" << missing;
}

TEST_F(ParallelRead, DamageInTheMiddleLeavesNoWrongFile) {
  const auto want = Files((s_root / "src").string());
  std::string missing;
  for (const Format &f : kFormats) {
    const std::string name = f.name;
    if (name != "a.zip" && name != "a.lzh" && name != "a.tar.bz2" && name != "a.arj" && name != "a.cab") continue;
    SCOPED_TRACE(f.name);
    if (!HaveTool(f.tool)) {
      missing += std::string(" ") + f.tool;
      continue;
    }
    std::string bytes = ReadFile(Pack(f.name, Command(f, (s_root / f.name).string())));
    for (size_t at = bytes.size() * 2 / 5; at < bytes.size() * 2 / 5 + 64; ++at) bytes[at] = static_cast<char>(~bytes[at]);
    const std::string damaged = (s_root / ("damaged-" + name)).string();
    WriteFile(damaged, bytes);
    auto lib = Archiver::load(f.library);
    ASSERT_TRUE(lib);
    const std::string out = (s_root / ("out-damaged-" + name)).string();
    EXPECT_NE(lib->run(f.library.command(damaged, out + "/")), 0);
    EXPECT_EQ(TemporaryLeftovers(out), 0);
    for (const auto &[file, data] : Files(out)) EXPECT_TRUE(want.count(file) && want.at(file) == data) << file;
    EXPECT_EQ(lib->check(damaged, 2), 0);
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left out, not installed (scripts/setup.sh installs them):" << missing;
}

}  // namespace
