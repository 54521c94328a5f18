// The "Supported" tooltip and the availability flags, from versions and from libraries start-up loads.
#include "app/startup.h"

#include "archivers/loader.h"
#include "fake_panel.h"
#include "platform/settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace zt;
using L = LibraryId;

// The stand-in libraries of tests/archivers: all ten, and one of every way a library can be absent.
const std::string kAll = ZT_FAKE_LIBS "/all/";
const std::string kMixed = ZT_FAKE_LIBS "/mixed/";

TEST(Tooltip, ListsThePresentLibrariesInOrder) {
  struct Case {
    std::vector<L> present;
    std::string want;
    std::vector<L> flagged;
  } cases[] = {
      {{}, "", {}},
      {{L::Unlha, L::UnZip, L::Zip, L::Cab, L::Unrar, L::Jack, L::Tar, L::Unarj, L::UnGCA, L::Yz1},
       "Lzh Zip(j) Cab Rar Jack Tar Arj Gca Yz1",
       {L::Unlha, L::UnZip, L::Zip, L::Cab, L::Unrar, L::Jack, L::Tar, L::Unarj, L::UnGCA, L::Yz1}},
      {{L::Unlha, L::UnZip}, "Lzh Zip", {L::Unlha, L::UnZip}},
      {{L::Cab}, " Cab", {L::Cab}},
      {{L::Zip}, "", {}},  // Zip32j without UnZip32 counts as absent
      {{L::Zip, L::Tar}, " Tar", {L::Tar}},
      {{L::UnZip, L::Zip}, " Zip(j)", {L::UnZip, L::Zip}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::array<int, kLibraryCount> versions{};
    versions.fill(-5);  // negative versions are absent too
    for (L id : cases[i].present) versions[static_cast<int>(id)] = 150;
    LibraryAvailability flags;
    EXPECT_EQ(LibraryTooltip(versions, flags), cases[i].want) << "case " << i;
    LibraryAvailability want;
    for (L id : cases[i].flagged) want.set(id, true);
    EXPECT_EQ(flags.flags, want.flags) << "case " << i;
  }
}

TEST(Tooltip, StartUpProbesTheLoadedLibraries) {
  struct Case {
    std::string folder, want;
  } cases[] = {
      {kAll, "Lzh Zip(j) Cab Rar Jack Tar Arj Gca Yz1"},
      {kMixed, "Lzh Tar"},  // UnZip32 incomplete (so no Zip32j), Cab32 version 0, Jack32 negative
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    LoadedLibraries libs(cases[i].folder);
    zt::testing::RecordingPanel panel;
    LibraryAvailability availability;
    QTemporaryDir programFolder;  // start-up also reads the settings there
    Main(panel, libs, availability, programFolder.path().toStdString());
    EXPECT_EQ(panel.tooltip, cases[i].want) << "case " << i;
    EXPECT_EQ(availability.has(L::Zip), i == 0) << "case " << i;
  }
  SetAppFolder("");
}

}  // namespace
