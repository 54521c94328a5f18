#include "archivers/loader.h"

#include <gtest/gtest.h>

namespace {

using namespace zt;
using L = LibraryId;

const std::string kAll = ZT_FAKE_LIBS "/all/";
const std::string kMixed = ZT_FAKE_LIBS "/mixed/";

TEST(Loader, ALibraryIsPresentOnlyWithEveryFunctionOfItsRow) {
  LoadedLibraries libs(kMixed);
  struct Case {
    L id;
    bool loaded;
    int version;
  } cases[] = {
      {L::Unlha, true, 211}, {L::UnZip, false, 0},    // missing UnZipCheckArchive
      {L::Zip, true, 300},                            // its row has no check
      {L::Cab, true, 0},     {L::Unrar, false, 0},    // not a shared object
      {L::Jack, true, 40000 - 65536}, {L::Tar, true, 1},
      {L::Unarj, false, 0},  {L::UnGCA, false, 0},    {L::Yz1, false, 0},  // no file
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(libs.loaded(cases[i].id), cases[i].loaded) << "case " << i;
    EXPECT_EQ(libs.version(cases[i].id), cases[i].version) << "case " << i;
  }
}

TEST(Loader, ResultsAreNarrowedAsTheProgramReadsThem) {
  LoadedLibraries libs(kAll);
  char out[16] = {};
  struct Case {
    L id;
    const char *text;
    int command, check;
  } cases[] = {
      {L::Unlha, "0x10000", 0x10000, 0},  // 32 bits for the command, the check is read over 16 bits
      {L::Unarj, "0x10000", 0x10000, 0},
      {L::UnZip, "0x10000", 0, 0},        // the low 16 bits: success
      {L::Tar, "0xFFFF", -1, -1},
      {L::Cab, "7", 7, 7},
      {L::Zip, "5", 5, 0},                // no check function: never an archive
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(libs.command(cases[i].id, 0, cases[i].text, out, sizeof out), cases[i].command) << "case " << i;
    EXPECT_EQ(libs.check(cases[i].id, cases[i].text, 0), cases[i].check) << "case " << i;
  }
  EXPECT_EQ(libs.running(L::Unlha), 0xFFFF) << "read over 32 bits: not busy";
  EXPECT_EQ(libs.running(L::Unarj), 0xFFFF);
  EXPECT_EQ(libs.running(L::UnZip), -1) << "read over 16 bits: busy";
  EXPECT_EQ(libs.running(L::Yz1), -1);
}

TEST(Loader, AbsentLibrariesAnswerWithoutBeingCalled) {
  for (const std::string &folder : {kMixed, std::string("/nonexistent/"), std::string()}) {
    LoadedLibraries libs(folder);
    char out[4] = {};
    for (L id : {L::UnZip, L::Unrar, L::Yz1}) {
      EXPECT_EQ(libs.version(id), 0) << folder;
      EXPECT_EQ(libs.running(id), 0) << folder;
      EXPECT_EQ(libs.check(id, "1", 0), 0) << folder;
      EXPECT_NE(libs.command(id, 0, "0", out, sizeof out), 0) << folder << ": an absent library never succeeds";
    }
  }
}

}  // namespace
