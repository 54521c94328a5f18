#include "archivers/detect.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

#include "archivers/busy_guard.h"
#include "run_fakes.h"

namespace zt::testing {
namespace {

std::string Bytes(std::initializer_list<std::pair<int, std::string_view>> at, size_t size) {
  std::string s(size, 'x');
  for (const auto &[offset, text] : at) s.replace(static_cast<size_t>(offset), text.size(), text);
  return s;
}

class DetectTest : public ::testing::Test {
 protected:
  std::string file(const std::string &name, const std::string &bytes) {
    const std::string p = dir.path().toStdString() + "/" + name;
    WriteFile(p, bytes);
    return p;
  }
  QTemporaryDir dir;
  EventLog log;
  FakeLibraries libs{log};
  ServicesScope services{log};
};

TEST_F(DetectTest, SignaturesDecideBeforeAnyLibrary) {
  struct Case {
    std::string bytes;
    const char *want;
  };
  const Case cases[] = {
      {Bytes({{33, "LHA's SFX"}}, 60), "LZH"},
      {Bytes({{36, "LHA's SFX"}}, 45), "LZH"},             // the last nine of the 45 bytes
      {Bytes({{0, "MZ"}, {2, "-lh5-"}}, 100), "LZH"},
      {Bytes({{0, "PK"}, {2, "-lh"}}, 50), "LZH"},          // "-lh" is tested before "PK"
      {"PK", "ZIP"},                                        // two bytes, the rest taken as zeros
      {Bytes({{0, "PK\x03\x04"}}, 10), "ZIP"},
      {Bytes({{0, "MSCF"}}, 45), "CAB"},
      {Bytes({{0, "Rar!"}}, 45), "RAR"},
      {Bytes({{0, "This_Is_Jack_File"}}, 45), "JACK"},
      {"GIF89a", "GIF"},
      {"BM", "BMP"},
      {"GCA0", "GCA"},
      {Bytes({{0, "PK"}, {33, "LHA's SFX"}}, 45), "LZH"},  // the SFX mark is tested first
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    log.clear();
    const std::string p = file("f" + std::to_string(i), cases[i].bytes);
    libs.onCheck = [](LibraryId, const std::string &, int) { return 1; };
    EXPECT_EQ(DetectArchiveKind(p, libs, AllLibraries()), cases[i].want) << "case " << i;
    EXPECT_EQ(libs.calls, 0) << "case " << i << ": a signature must answer before any library is asked";
    libs.calls = 0;
  }
}

TEST_F(DetectTest, NearMissSignaturesFallThroughToUnknown) {
  // Case-sensitive, at the exact offsets, and never past the 45th byte.
  const std::string cases[] = {
      "pk",  "mscf", "Rar",  "rar!", "This_Is_Jack_Fil", "gif", "bm", "gca", "Z-lh", "-lh",
      Bytes({{37, "LHA's SFX"}}, 60), Bytes({{32, "LHA's SFX"}}, 60), Bytes({{34, "LHA's SFX"}}, 60), "",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string p = file("n" + std::to_string(i), cases[i]);
    EXPECT_EQ(DetectArchiveKind(p, libs, NoLibraries()), "UnKnown") << "case " << i;
  }
  EXPECT_EQ(libs.calls, 0) << "with no library available nothing is called";
}

TEST_F(DetectTest, LibrariesAreAskedInOrderWithTheBusyGuardBeforeEachAndModeZero) {
  const std::string p = file("plain.bin", "hello");
  EXPECT_EQ(DetectArchiveKind(p, libs, AllLibraries()), "UnKnown");
  const EventLog want = {
      "running Cab",   "check Cab " + p + " 0",   "running Unrar", "check Unrar " + p + " 0",
      "running Tar",   "check Tar " + p + " 0",   "running Yz1",   "check Yz1 " + p + " 0",
      "running Unarj", "check Unarj " + p + " 0", "running UnZip", "check UnZip " + p + " 0",
  };
  EXPECT_EQ(log, want) << "Unlha, Zip, Jack and UnGCA are never asked; UnZip comes last";
}

TEST_F(DetectTest, TheFirstLibraryThatAcceptsGivesTheKind) {
  struct Case {
    LibraryId accepts;
    const char *want;
    int callsMade;  // busy + check pairs up to and including the one that accepts
  };
  const Case cases[] = {
      {LibraryId::Cab, "CAB", 2},  {LibraryId::Unrar, "RAR", 4}, {LibraryId::Tar, "TAR", 6},
      {LibraryId::Yz1, "Yz1", 8},  {LibraryId::Unarj, "ARJ", 10}, {LibraryId::UnZip, "ZIP", 12},
  };
  const std::string p = file("sfx.exe", "MZ\x90");
  for (size_t i = 0; i < std::size(cases); ++i) {
    libs.calls = 0;
    libs.onCheck = [&](LibraryId id, const std::string &, int) { return id == cases[i].accepts ? 7 : 0; };
    EXPECT_EQ(DetectArchiveKind(p, libs, AllLibraries()), cases[i].want) << "case " << i;
    EXPECT_EQ(libs.calls, cases[i].callsMade) << "case " << i << ": later libraries are not asked";
  }
}

TEST_F(DetectTest, OnlyAvailableLibrariesAreAskedAndOnlyTheLow16BitsCount) {
  const std::string p = file("a.tar", "ustar-ish");
  LibraryAvailability onlyZipAndTar;
  onlyZipAndTar.set(LibraryId::UnZip, true);
  onlyZipAndTar.set(LibraryId::Tar, true);
  libs.onCheck = [](LibraryId id, const std::string &, int) { return id == LibraryId::Tar ? 0x10000 : 1; };
  EXPECT_EQ(DetectArchiveKind(p, libs, onlyZipAndTar), "ZIP") << "0x10000 has zero low 16 bits: not accepted";
  EXPECT_EQ(log, (EventLog{"running Tar", "check Tar " + p + " 0", "running UnZip", "check UnZip " + p + " 0"}));

  LibraryAvailability noZip = AllLibraries();
  noZip.set(LibraryId::UnZip, false);
  libs.onCheck = nullptr;
  log.clear();
  EXPECT_EQ(DetectArchiveKind(p, libs, noZip), "UnKnown");
  EXPECT_EQ(log.size(), 10u) << "UnZip's flag clear: no busy query and no check for it";
}

TEST_F(DetectTest, WhatIsNotAPlainVisibleFileIsFolderAndNothingIsOpened) {
  const std::string d = dir.path().toStdString();
  std::filesystem::create_directory(d + "/sub");
  WriteFile(d + "/.hidden.lzh", "xx-lh5-");
  ASSERT_EQ(::mkfifo((d + "/pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(d + "/nowhere", d + "/dangling");
  std::filesystem::create_symlink(d + "/sub", d + "/linkdir");
  const std::string cases[] = {d + "/sub", d + "/sub/", d + "/.hidden.lzh", d + "/pipe", d + "/missing.zip",
                               d + "/dangling", d + "/linkdir", "/dev/null", ""};
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(DetectArchiveKind(cases[i], libs, AllLibraries()), "Folder") << "case " << i;
  EXPECT_EQ(libs.calls, 0) << "no library is asked about what is not a plain file";

  // A link to a plain file counts as the file (and a FIFO is never opened: the test would hang).
  std::filesystem::create_symlink(file("real.cab", "MSCF"), d + "/link.cab");
  EXPECT_EQ(DetectArchiveKind(d + "/link.cab", libs, AllLibraries()), "CAB");
}

TEST_F(DetectTest, TheFileIsClosedBeforeAnyLibraryIsAsked) {
  const std::string p = file("closed.bin", "nothing known");
  int openWhenAsked = -1;
  libs.onCheck = [&](LibraryId, const std::string &path, int) {
    openWhenAsked = 0;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(fd.path(), ec).string() == path) ++openWhenAsked;
    }
    return 0;
  };
  EXPECT_EQ(DetectArchiveKind(p, libs, AllLibraries()), "UnKnown");
  EXPECT_EQ(openWhenAsked, 0) << "the libraries must be able to open the file themselves";
}

TEST_F(DetectTest, AFileThatCannotBeReadReachesTheCaller) {
  // /proc/self/mem is a plain, visible file that opens but cannot be read at offset 0, also for root.
  EXPECT_THROW((void)DetectArchiveKind("/proc/self/mem", libs, AllLibraries()), FileReadError);
  EXPECT_EQ(libs.calls, 0);
  if (::geteuid() != 0) {
    const std::string p = file("locked.lzh", "xx-lh5-");
    ::chmod(p.c_str(), 0);
    EXPECT_THROW((void)DetectArchiveKind(p, libs, AllLibraries()), FileReadError);
  }
}

TEST_F(DetectTest, ABusyLibraryShowsItsNameAndEndsTheProgramBeforeItsCheck) {
  const LibraryId order[] = {LibraryId::Cab, LibraryId::Unrar, LibraryId::Tar,
                             LibraryId::Yz1, LibraryId::Unarj, LibraryId::UnZip};
  const char *names[] = {"Cab32", "UnRar", "Tar32", "Yz1", "UnArj32", "UnZip"};
  const std::string p = file("x.bin", "?");
  for (size_t i = 0; i < std::size(order); ++i) {
    log.clear();
    services.messages.shown.clear();
    libs.runningValue = {{order[i], -1}};
    EXPECT_THROW((void)DetectArchiveKind(p, libs, AllLibraries()), ProgramEnded) << "case " << i;
    ASSERT_EQ(services.messages.shown.size(), 1u) << "case " << i;
    EXPECT_EQ(services.messages.shown[0].first, std::string(names[i]) + "が暴れています。いったんZemtropaを終了します。")
        << "case " << i;
    EXPECT_EQ(services.messages.shown[0].second, "動作失敗");
    EXPECT_EQ(log.back(), "critical 動作失敗: " + services.messages.shown[0].first)
        << "case " << i << ": the busy library's check must not be made";
  }
  EXPECT_EQ(ServicesScope::endCount(), 6);
  // Any other non-zero answer is not "busy" for the guard.
  libs.runningValue = {{LibraryId::Cab, 1}};
  EXPECT_EQ(DetectArchiveKind(p, libs, AllLibraries()), "UnKnown");
}

}  // namespace
}  // namespace zt::testing
