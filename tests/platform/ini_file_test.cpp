#include "platform/ini_file.h"

#include "test_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using zt::ini::ReadValue;
using zt::ini::WriteValue;

using zt::testing::ReadFile;
using zt::testing::WriteFile;

class IniFile : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string file = dir.filePath("Zemtropa.ini").toStdString();
};

TEST_F(IniFile, ReadsByCaseInsensitiveNamesFirstMatchFirst) {
  WriteFile(file,
       "; written by hand\n"
       "[Main]\n"
       "Top=100\n"
       "Empty=\n"
       "  Spaced  =  a b  \n"
       "top=999\n"
       "[JACK]\n"
       "JackRipSize=1423\n"
       "[main]\n"
       "Left=5\n");
  struct Case {
    const char *section, *key;
    std::optional<std::string> want;
  } cases[] = {
      {"Main", "Top", "100"},          {"MAIN", "tOP", "100"},  // the first Top wins over the later top
      {"Main", "Empty", ""},           {"Main", "Missing", std::nullopt},
      {"Jack", "jackripsize", "1423"}, {"Main", "Spaced", "a b"},
      {"Other", "Top", std::nullopt},  {"Jack", "Top", std::nullopt},
      {"Main", "Left", "5"},  // a second header of the same section continues it
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ReadValue(file, cases[i].section, cases[i].key), cases[i].want) << "case " << i;
}

TEST_F(IniFile, MissingFileReadsAsMissingKey) { EXPECT_EQ(ReadValue(file, "Main", "Top"), std::nullopt); }

TEST_F(IniFile, WritesKeepEveryOtherLineByteForByte) {
  WriteFile(file, "; keep me\n[Main]\nTop=1\nUnknown = x\n\n[Jack]\nJackRipType=-1\n");
  ASSERT_TRUE(WriteValue(file, "main", "top", "2"));          // replaced in place, under its own spelling
  ASSERT_TRUE(WriteValue(file, "Main", "Left", "3"));         // added after the section's last line
  ASSERT_TRUE(WriteValue(file, "Jack", "JackRipSize", "9"));  // added at the end of the last section
  ASSERT_TRUE(WriteValue(file, "New", "K", "v"));             // a new section at the end
  EXPECT_EQ(ReadFile(file),
            "; keep me\n[Main]\ntop=2\nUnknown = x\nLeft=3\n\n[Jack]\nJackRipType=-1\nJackRipSize=9\n[New]\nK=v\n");
}

TEST_F(IniFile, KeepsWindowsLineEndsAndByteOrderMark) {
  WriteFile(file, "\xEF\xBB\xBF[Main]\r\nTop=1\r\n");
  EXPECT_EQ(ReadValue(file, "Main", "Top"), "1") << "a byte-order mark must not hide the first header";
  ASSERT_TRUE(WriteValue(file, "Main", "Left", "2"));
  EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF[Main]\r\nTop=1\r\nLeft=2\r\n");
}

TEST_F(IniFile, ReadsAreCutTo1023BytesAtACharacterBoundary) {
  struct Case {
    std::string stored;
    std::size_t wantBytes;
  } cases[] = {
      {std::string(1023, 'a'), 1023},
      {std::string(5000, 'a'), 1023},
      {[] { std::string s; for (int i = 0; i < 600; ++i) s += "é"; return s; }(), 1022},    // 2-byte characters
      {[] { std::string s; for (int i = 0; i < 400; ++i) s += "圧"; return s; }(), 1023},   // 3 bytes: 341 fit exactly
      {[] { std::string s; for (int i = 0; i < 300; ++i) s += "😀"; return s; }(), 1020},  // 4 bytes
      {std::string(2000, '\xFF'), 1023},  // not UTF-8: every byte counts singly
      {std::string("ab\0cd", 5), 2},      // up to the first zero byte
      {std::string(1022, 'a') + "\xE3\x81" + "b", 1022},  // a broken sequence at the cut: still no half character
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    WriteFile(file, "[Main]\nBack=" + cases[i].stored + "\n");
    const auto got = ReadValue(file, "Main", "Back");
    ASSERT_TRUE(got) << "case " << i;
    EXPECT_EQ(got->size(), cases[i].wantBytes) << "case " << i;
    EXPECT_EQ(*got, cases[i].stored.substr(0, cases[i].wantBytes)) << "case " << i;
  }
}

TEST_F(IniFile, HugeAndBinaryValuesRoundTripAndLeaveOtherKeysReadable) {
  const std::string huge(1 << 20, 'x');
  std::string binary;
  for (int c = 1; c < 256; ++c)
    if (c != '\n' && c != '\r') binary += static_cast<char>(c);
  ASSERT_TRUE(WriteValue(file, "Main", "Huge", huge));
  ASSERT_TRUE(WriteValue(file, "Main", "Binary", binary));
  ASSERT_TRUE(WriteValue(file, "Main", "Top", "7"));
  EXPECT_EQ(ReadValue(file, "Main", "Huge"), huge.substr(0, 1023));
  EXPECT_EQ(ReadValue(file, "Main", "Top"), "7");
  const auto b = ReadValue(file, "Main", "Binary");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, binary) << "every byte but the line ends goes through unchanged";
}

TEST_F(IniFile, RefusesValuesThatCouldNotBeReadBackAsWritten) {
  ASSERT_TRUE(WriteValue(file, "Main", "Back", "/old.jpg"));
  for (std::string v : {std::string("/a\n[Main]\nTop=5"), std::string("a\rb"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(WriteValue(file, "Main", "Back", v));
  }
  EXPECT_EQ(ReadValue(file, "Main", "Back"), "/old.jpg");
  EXPECT_EQ(ReadValue(file, "Main", "Top"), std::nullopt) << "a line break must not inject a key";
}

TEST_F(IniFile, ValuesWithSpacesOrQuotesAtTheirEndsReadBackExactly) {
  const std::string values[] = {" /home/u/pic.jpg ", "x ", "\tx", " ", "\"quoted\"", "\"\"", "\"", "a\"b", "\"a", "",
                                "plain"};
  for (const std::string &v : values) {
    ASSERT_TRUE(WriteValue(file, "Main", "Back", v)) << "[" << v << "]";
    EXPECT_EQ(ReadValue(file, "Main", "Back"), v) << "[" << v << "]";
  }
  ASSERT_TRUE(WriteValue(file, "Main", "Back", " /home/u/pic.jpg "));
  ASSERT_TRUE(WriteValue(file, "Main", "Top", "15"));
  EXPECT_EQ(ReadFile(file), "[Main]\nBack=\" /home/u/pic.jpg \"\nTop=15\n") << "only what needs them gets quotes";
  WriteFile(file, "[Main]\nBack = \"C:/x.jpg\"  \n");
  EXPECT_EQ(ReadValue(file, "Main", "Back"), "C:/x.jpg") << "a hand-quoted value reads without its quotes";
}

TEST_F(IniFile, UnwritablePlacesFailQuietlyAndChangeNothing) {
  // A folder under the settings name.
  ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
  EXPECT_EQ(ReadValue(file, "Main", "Top"), std::nullopt);
  EXPECT_FALSE(WriteValue(file, "Main", "Top", "1"));
  ::rmdir(file.c_str());

  // A read-only file keeps its content (also for root, who could write it).
  WriteFile(file, "[Main]\nTop=1\n");
  ::chmod(file.c_str(), 0444);
  EXPECT_FALSE(WriteValue(file, "Main", "Top", "2"));
  EXPECT_EQ(ReadFile(file), "[Main]\nTop=1\n");
  EXPECT_EQ(ReadValue(file, "Main", "Top"), "1");

  // A FIFO is never opened (it would block).
  const std::string fifo = dir.filePath("fifo.ini").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(ReadValue(fifo, "Main", "Top"), std::nullopt);
  EXPECT_FALSE(WriteValue(fifo, "Main", "Top", "1"));

  // A folder that does not exist.
  EXPECT_FALSE(WriteValue(dir.filePath("no/such/Zemtropa.ini").toStdString(), "Main", "Top", "1"));
}

TEST_F(IniFile, ReadOnlyFolderFailsQuietly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  const std::string folder = dir.filePath("ro").toStdString();
  ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
  EXPECT_FALSE(WriteValue(folder + "/Zemtropa.ini", "Main", "Top", "1"));
}

TEST_F(IniFile, ReplacesTheFileByRenameSoReadersNeverSeeHalfAFile) {
  const std::string pad(200000, 'p');  // large enough that an in-place write would be seen half done
  ASSERT_TRUE(WriteValue(file, "Main", "Pad", pad));
  struct stat before {};
  ::stat(file.c_str(), &before);
  ASSERT_TRUE(WriteValue(file, "Main", "Top", "0"));
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino) << "the file must be replaced, not rewritten in place";

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 60; ++i) (void)WriteValue(file, "Main", "Top", std::to_string(i));
    done = true;
  });
  int reads = 0, torn = 0;
  while (!done) {
    const std::string bytes = ReadFile(file);
    ++reads;
    if (bytes.find("Pad=" + pad + "\n") == std::string::npos || bytes.find("Top=") == std::string::npos) ++torn;
  }
  writer.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(ReadValue(file, "Main", "Top"), "60");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";
}

}  // namespace
