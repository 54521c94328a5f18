// The compression run with the real libraries of the program folder: what it makes is unpacked by independent
// tools and compared with what was dropped.
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "compress/format_table.h"
#include "compression_fixture.h"
#include "real_runs.h"

namespace fs = std::filesystem;

namespace zt::testing {
namespace {

class RealCompressionTest : public CompressionFixture {
 protected:
  RealCompressionTest() : CompressionFixture(RealAvailability()) {}
  void SetUp() override {
    CompressionFixture::SetUp();
    // A file and a folder with Japanese names, a nested folder and an empty one.
    WriteFile(base + "資料.txt", "資料の中身\n");
    WriteFile(base + "写真/旅行/浜.bmp", std::string(70000, 'b') + "end");
    WriteFile(base + "写真/a.txt", "a\n");
    fs::create_directories(base + "写真/空");
  }
  std::vector<std::string> added() const {
    std::vector<std::string> lines;
    for (const std::string &e : log)
      if (e.starts_with("window add ")) lines.push_back(e.substr(11));
    return lines;
  }
};

TEST_F(RealCompressionTest, EachPackerMakesWhatAnIndependentToolUnpacksToTheDroppedItems) {
  struct Case {
    std::string format, file, tool, command;  // the command unpacks $A into the current folder
    bool emptyFolders = true;                  // a cabinet holds files only
  };
  const Case cases[] = {
      {"Zip", "束.zip", "unzip", "unzip -q $A"},
      {"Tar", "束.tar", "bsdtar", "bsdtar -xf $A"},
      {"Tar(gzip)", "束.tgz", "bsdtar", "bsdtar -xf $A"},
      {"Tar(bzip2)", "束.bz2", "bsdtar", "bsdtar -xf $A"},
      // Japanese names in LZH archives and cabinets are code page 932, as Japanese Windows writes them, which
      // libarchive converts only in a UTF-8 locale.
      {"Lha", "束.lzh", "bsdtar", "LC_ALL=C.UTF-8 bsdtar --options hdrcharset=CP932 -xf $A"},
      {"Cab", "束.cab", "bsdtar", "LC_ALL=C.UTF-8 bsdtar --options hdrcharset=CP932 -xf $A", false},
      // The self-extracting programs carry their archive, which libarchive finds inside them.
      {"Cab 自己解凍", "束.exe", "bsdtar", "LC_ALL=C.UTF-8 bsdtar --options hdrcharset=CP932 -xf $A", false},
      {"Win9x/NT用 WinSFX 自己解凍", "束.exe", "bsdtar", "LC_ALL=C.UTF-8 bsdtar --options hdrcharset=CP932 -xf $A"},
      {"Win9x/NT用 WinSFXM 自己解凍", "束.exe", "bsdtar", "LC_ALL=C.UTF-8 bsdtar --options hdrcharset=CP932 -xf $A"},
  };
  const auto dropped = Snapshot(base);
  int made = 0;
  for (const Case &c : cases) {
    const CompressionFormat *format = FormatOfListText(c.format);
    if (!availability.has(format->library)) {
      std::cout << "note: " << c.format << ": its library is absent\n";
      continue;
    }
    if (!HaveTool(c.tool)) {
      std::cout << "note: " << c.format << ": " << c.tool << " is not installed\n";
      continue;
    }
    log.clear();
    dialog.unloaded = false;
    dialog.format = c.format;
    dialog.name = "束";
    runWith(RealLibraries(), {base + "資料.txt", base + "写真"});
    ++made;
    ASSERT_EQ(added(), std::vector<std::string>{WantedLine(base + c.file, std::string(format->label), "OK")})
        << c.format;
    ASSERT_TRUE(fs::exists(base + c.file)) << c.format;
    if (c.file.ends_with(".exe")) {
      EXPECT_TRUE(ReadFile(base + c.file).starts_with("MZ")) << c.format << ": a Windows program";
    }
    for (const auto &e : fs::directory_iterator(base))
      EXPECT_FALSE(e.path().filename().string().starts_with("~zt")) << c.format << ": " << e.path();
    const std::string out = root + "out-" + std::to_string(&c - cases) + "/";
    fs::create_directories(out);
    std::string command = c.command;
    command.replace(command.find("$A"), 2, Quote(base + c.file));
    ASSERT_TRUE(Shell("cd " + Quote(out) + " && " + command)) << c.format << ": " << command;
    auto want = dropped;
    if (!c.emptyFolders) want.erase("写真/空/");
    EXPECT_EQ(Snapshot(out), want) << c.format << ": the archive holds exactly the dropped items, by their own names";
    EXPECT_EQ(ReadSetting("Main", "DefaultArcType", ""), format->code);
    fs::remove(base + c.file);
  }
  if (made == 0) GTEST_SKIP() << "no packing library is in the program folder, or no tool to unpack with";
}

// The DOS self-extracting program is made (the dropped names fit DOS's 8.3 names); the Windows 3.1 forms are
// refused by the library's second call: the run reports it and tidies up all the same, the intermediate archive
// deleted and nothing left under the name.
TEST_F(RealCompressionTest, TheDosSelfExtractingFormIsMadeAndTheWindows31FormsAreReportedWithNothingLeftBehind) {
  if (!availability.has(LibraryId::Unlha)) GTEST_SKIP() << "Unlha32.so is not in the program folder";
  for (const std::string form : {"DOS用 DosSFX 自己解凍", "Win3.1用 WinSFX 自己解凍", "Win3.1用 WinSFXM 自己解凍"}) {
    log.clear();
    services.messages.shown.clear();
    dialog.unloaded = false;
    dialog.format = form;
    runWith(RealLibraries(), {base + "資料.txt", base + "写真"});
    const auto lines = added();
    ASSERT_EQ(lines.size(), 1u) << form;
    for (const auto &e : fs::directory_iterator(base))
      EXPECT_FALSE(e.path().filename().string().starts_with("~zt")) << form << ": " << e.path();
    if (form.starts_with("DOS")) {
      EXPECT_EQ(lines[0], WantedLine(base + "backup.exe", "LZH", "OK")) << form;
      EXPECT_TRUE(ReadFile(base + "backup.exe").starts_with("MZ")) << form;
      fs::remove(base + "backup.exe");
      continue;
    }
    EXPECT_EQ(lines[0], WantedLine(base + "backup.exe", "LZH", "失敗！")) << form;
    EXPECT_FALSE(fs::exists(base + "backup.exe")) << form;
    EXPECT_TRUE(window.shown) << form << ": a failure is shown";
    window.unload();
  }
}

TEST_F(RealCompressionTest, SplitOnlyCutsTheDroppedFileIntoPiecesTheSplitterJoinsAgain) {
  if (!availability.has(LibraryId::Jack)) GTEST_SKIP() << "Jack32.so is not in the program folder";
  dialog.format = "何もしない";
  dialog.nameEnabled = false;
  dialog.name = "";
  dialog.split = true;
  dialog.splitSize = "20";
  WriteSetting("Jack", "JackRipType", "0");
  const std::string big = ReadFile(base + "写真/旅行/浜.bmp");
  runWith(RealLibraries(), {base + "写真/旅行/浜.bmp"});
  const std::string folder = base + "写真/旅行/";
  EXPECT_EQ(added(), (std::vector<std::string>{WantedLine(folder + "浜.bmp", "", "OK")}));
  EXPECT_EQ(ReadFile(folder + "浜.bmp"), big) << "the dropped file stays";
  std::vector<std::string> pieces;
  for (const auto &e : fs::directory_iterator(folder))
    if (e.path().filename() != "浜.bmp") pieces.push_back(e.path().filename().string());
  std::sort(pieces.begin(), pieces.end());
  ASSERT_EQ(pieces.size(), 4u) << "70 003 bytes in pieces of 20 KB";
  EXPECT_EQ(pieces.front(), "浜.bmp.001");
  for (const std::string &p : pieces) EXPECT_LE(fs::file_size(folder + p), 20u * 1024) << p;

  const std::string joined = root + "joined/";
  ASSERT_EQ(RealLibraries().command(LibraryId::Jack, 0, "-c \"" + folder + pieces.back() + "\" \"" + joined + "/\"",
                                    nullptr, 0),
            0);
  EXPECT_EQ(ReadFile(joined + "浜.bmp"), big);
}

}  // namespace
}  // namespace zt::testing
