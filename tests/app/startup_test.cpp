#include "app/startup.h"

#include "platform/path_text.h"
#include "platform/settings.h"
#include "fake_panel.h"
#include "test_files.h"
#include "platform/file_attributes.h"
#include "platform/ini_file.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace zt;
using zt::testing::RecordingPanel;

// Libraries that all answer with the given versions (0 = absent).
struct FakeTable : ArchiverTable {
  std::array<int, kLibraryCount> versions{};
  int version(LibraryId id) override { return versions[static_cast<int>(id)]; }
  int running(LibraryId) override { return 0; }
  int check(LibraryId, const std::string &, int) override { return 0; }
  int command(LibraryId, uintptr_t, const std::string &, char *, uint32_t) override { return 1; }
};

std::string Opt(PanelOption o, bool on) { return "option " + std::to_string(static_cast<int>(o)) + (on ? " on" : " off"); }
std::string Col(PanelColour c, int32_t v) { return "colour " + std::to_string(static_cast<int>(c)) + " " + std::to_string(v); }

using zt::testing::ReadFile;

class Startup : public ::testing::Test {
 protected:
  void TearDown() override { SetAppFolder(""); }
  std::string ini() const { return dir + "Zemtropa.ini"; }
  void Store(std::string_view key, std::string_view value) { ASSERT_TRUE(ini::WriteValue(ini(), "Main", key, value)); }
  std::optional<std::string> Stored(std::string_view key) const { return ini::ReadValue(ini(), "Main", key); }
  void Run() { Main(panel, table, availability, dir); }

  // A picture or other thing under name in the program folder.
  void Make(const std::string &name, std::string_view kind) const {
    const std::string path = dir + name;
    if (kind == "jpeg" || kind == "broken") {
      QImage img(40, 30, QImage::Format_RGB32);
      img.fill(Qt::darkCyan);
      ASSERT_TRUE(img.save(QString::fromStdString(path), "JPG"));
      if (kind == "broken") fs::resize_file(path, 40);  // the header survives, the picture does not
    } else if (kind == "gif") {
      fs::copy_file(ZT_TEST_DATA "/foundation/red.gif", path);
    } else if (kind == "folder") {
      fs::create_directory(path);
    } else if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    }
  }

  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString() + "/";  // the program folder
  RecordingPanel panel;
  FakeTable table;
  LibraryAvailability availability;
};

TEST_F(Startup, FreshStartRestoresEveryDefaultInOrder) {
  Run();
  const std::vector<std::string> want = {
      "tooltip ",     "left 0",        "top 0",        "height 2805",
      "width 4050",   Opt(PanelOption::TopMost, true), Opt(PanelOption::Folder, true),
      Opt(PanelOption::DblFolder, true),  Opt(PanelOption::FolderOpen, true), Opt(PanelOption::ErrRep, false),
      Opt(PanelOption::ErrRepPac, false), Opt(PanelOption::Desktop, false),
      Col(PanelColour::Explain, -2147483640), Col(PanelColour::Logo, -2147483630),
      Col(PanelColour::Dll, 16711680),         Col(PanelColour::Back, -2147483633),
      "show"};
  EXPECT_EQ(panel.calls, want);
  EXPECT_EQ(AppFolder(), dir);
  EXPECT_FALSE(fs::exists(ini())) << "a start without logo.jpg writes nothing";
  EXPECT_EQ(availability.flags, (std::array<bool, kLibraryCount>{}));
}

TEST_F(Startup, PositionHasOnlyAnUpperBoundAndBadValuesTakeDefaults) {
  // One screen of 1024 x 768 pixels: 15360 x 11520 twips, so the bounds are Left 15060 and Top 11220. Two of
  // them side by side make a desktop of 30720 x 11520 twips (Left up to 30420); one above the other at
  // -11520 puts the top bound at 11220 still.
  const TwipRect one{0, 0, 15360, 11520}, twoSideBySide{0, 0, 30720, 11520}, oneAbove{0, -11520, 15360, 23040};
  struct Case {
    const char *top, *left;  // nullptr = not stored
    TwipRect desktop;
    std::vector<std::string> want;
  } cases[] = {
      {"11220", "15060", one, {"left 15060", "top 11220"}},  // equal to the bound: used
      {"11221", "100", one, {"top 0", "left 0"}},            // one more: both reset
      {"100", "15061", one, {"top 0", "left 0"}},
      {"-3000", "-5000", one, {"left -5000", "top -3000"}},  // negative values are used as stored
      {"abc", "", one, {"left 0", "top 0"}},                 // not decimal, empty
      {"40000", "0x10", one, {"top 0", "left 0"}},           // beyond the screen, not decimal
      {"1e3", "12.5", one, {"left 0", "top 0"}},
      {"-32768", "32767", one, {"top 0", "left 0"}},         // 32767 is over the bound
      // The second screen: beyond 32 767 twips is a position like any other.
      {"300", "32800", twoSideBySide, {"top 0", "left 0"}},  // still past 30420
      {"300", "30420", twoSideBySide, {"left 30420", "top 300"}},
      {"-9000", "20000", oneAbove, {"top 0", "left 0"}},     // left beyond the one screen's width
      {"-9000", "1500", oneAbove, {"left 1500", "top -9000"}},
      {"11220", "40000", TwipRect{0, 0, 48000, 11520}, {"left 40000", "top 11220"}},
      {"0", "4294967296", TwipRect{0, 0, 48000, 11520}, {"left 0", "top 0"}},  // out of the 32-bit range
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fs::remove(ini());
    if (cases[i].top) Store("Top", cases[i].top);
    if (cases[i].left) Store("Left", cases[i].left);
    panel.desktop = cases[i].desktop;
    panel.calls.clear();
    Run();
    ASSERT_GE(panel.calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(panel.calls.begin() + 1, panel.calls.begin() + 3), cases[i].want) << "case " << i;
  }
}

TEST_F(Startup, SizeIsHeightThenWidthUnchecked) {
  Store("Height", "4294967296");
  Store("Width", "-15");
  Run();
  EXPECT_EQ(panel.calls[3], "height 2805") << "out of range: the default";
  EXPECT_EQ(panel.calls[4], "width -15") << "the size is not compared with anything";
}

TEST_F(Startup, APositionSavedOnTheSecondScreenIsRestoredThere) {
  panel.desktop = {0, 0, 2 * 28800, 16200};  // two screens of 1920 x 1080 pixels side by side
  panel.rect = {33000, 1500, 4050, 2805};
  SetAppFolder(dir);
  SavePanelSettingsOnClose(panel);
  EXPECT_EQ(Stored("Left"), "33000");
  panel.calls.clear();
  Run();
  ASSERT_GE(panel.calls.size(), 3u);
  EXPECT_EQ(panel.calls[1], "left 33000");
  EXPECT_EQ(panel.calls[2], "top 1500");
}

TEST_F(Startup, OnlyMinusOneTurnsASwitchOn) {
  struct Case {
    const char *key, *value;
    PanelOption option;
    std::optional<bool> want;  // nullopt: the panel is not touched
  } cases[] = {
      {"TopMost", "1", PanelOption::TopMost, false},    {"TopMost", "0", PanelOption::TopMost, false},
      {"TopMost", "", PanelOption::TopMost, true},      {"TopMost", "junk", PanelOption::TopMost, true},
      {"TopMost", "65535", PanelOption::TopMost, true}, {"Folder", "-1", PanelOption::Folder, true},
      {"DeskTop", "-1", PanelOption::Desktop, true},    {"ErrRep", "-1", PanelOption::ErrRep, true},
      {"LineClr", "-1", PanelOption::ClrLine, true},    {"LineClr", "0", PanelOption::ClrLine, std::nullopt},
      {"TxtClr", "1", PanelOption::ClrTxt, std::nullopt}, {"LogoClr", "-1", PanelOption::ClrLogo, true},
      {"DllClr", "-1", PanelOption::ClrDll, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fs::remove(ini());
    Store(cases[i].key, cases[i].value);
    panel = RecordingPanel();
    Run();
    const auto at = std::find_if(panel.calls.begin(), panel.calls.end(), [&](const std::string &c) {
      return c.starts_with("option " + std::to_string(static_cast<int>(cases[i].option)) + " ");
    });
    if (!cases[i].want) {
      EXPECT_EQ(at, panel.calls.end()) << "case " << i;
    } else {
      ASSERT_NE(at, panel.calls.end()) << "case " << i;
      EXPECT_EQ(*at, Opt(cases[i].option, *cases[i].want)) << "case " << i;
    }
  }
}

TEST_F(Startup, HiddenElementsComeFirstAndLabelLast) {
  for (const char *k : {"LineClr", "TxtClr", "LogoClr", "DllClr"}) Store(k, "-1");
  Run();
  std::vector<std::string> options;
  for (const auto &c : panel.calls)
    if (c.starts_with("option ")) options.push_back(c);
  const std::vector<std::string> want = {
      Opt(PanelOption::ClrLine, true),    Opt(PanelOption::ClrTxt, true),     Opt(PanelOption::ClrLogo, true),
      Opt(PanelOption::TopMost, true),    Opt(PanelOption::Folder, true),     Opt(PanelOption::DblFolder, true),
      Opt(PanelOption::FolderOpen, true), Opt(PanelOption::ErrRep, false),    Opt(PanelOption::ErrRepPac, false),
      Opt(PanelOption::Desktop, false),   Opt(PanelOption::ClrDll, true)};
  EXPECT_EQ(options, want);
}

TEST_F(Startup, ColoursAreSigned32BitWithDefaultsForBadValues) {
  Store("ClExplain", "-2147483648");
  Store("ClLogo", "2147483648");  // out of range
  Store("ClDll", "blue");
  Store("ClBack", "255");
  Run();
  EXPECT_EQ(panel.colours[PanelColour::Explain], INT32_MIN);
  EXPECT_EQ(panel.colours[PanelColour::Logo], -2147483630);
  EXPECT_EQ(panel.colours[PanelColour::Dll], 0xFF0000);
  EXPECT_EQ(panel.colours[PanelColour::Back], 255);
}

TEST_F(Startup, WallpaperFromBackOrTheFirstStartLogo) {
  struct Case {
    std::optional<std::string> back, firstBoot;  // stored before the start
    const char *logoKind;                        // what logo.jpg is ("" = none)
    std::string other, otherKind;                // one more thing in the program folder
    std::string wantShown;                       // relative to the program folder; "" = no wallpaper
    std::optional<std::string> wantBack, wantFirstBoot;
  } cases[] = {
      {{}, {}, "jpeg", "", "", "logo.jpg", "<dir>logo.jpg", "0"},
      {{}, {}, "gif", "", "", "", {}, {}},     // a GIF named logo.jpg: not used, asked again next time
      {{}, {}, "broken", "", "", "", {}, {}},  // cannot be shown: not stored, asked again next time
      {{}, "0", "jpeg", "", "", "", {}, "0"},
      {{}, "1", "jpeg", "", "", "logo.jpg", "<dir>logo.jpg", "0"},  // any non-zero number is true
      {"", "0", "jpeg", "", "", "", "", "0"},                      // the user removed the wallpaper
      {"pic.jpg", {}, "", "pic.jpg", "jpeg", "pic.jpg", "pic.jpg", {}},  // no slash: the program folder
      {"<dir>pics", {}, "", "pics", "folder", "", "<dir>pics", {}},
      {"<dir>fifo", {}, "", "fifo", "fifo", "", "<dir>fifo", {}},
      {"<dir>pic.gif", {}, "", "pic.gif", "gif", "", "<dir>pic.gif", {}},
      {"<dir>bad.jpg", {}, "", "bad.jpg", "broken", "", "<dir>bad.jpg", {}},
      {"<dir>gone.jpg", {}, "jpeg", "", "", "", "<dir>gone.jpg", {}},
      {"<dir>.hidden.jpg", {}, "", ".hidden.jpg", "jpeg", "", "<dir>.hidden.jpg", {}},
  };
  const auto expand = [&](std::optional<std::string> s) {
    if (s && s->starts_with("<dir>")) s = dir + s->substr(5);
    return s;
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    for (const auto &e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    if (c.back) Store("Back", *expand(c.back));
    if (c.firstBoot) Store("FirstBoot", *c.firstBoot);
    if (*c.logoKind) Make("logo.jpg", c.logoKind);
    if (!c.other.empty()) Make(c.other, c.otherKind);
    panel = RecordingPanel();
    Run();
    EXPECT_EQ(panel.wallpaper, c.wantShown.empty() ? "" : dir + c.wantShown) << "case " << i;
    EXPECT_EQ(Stored("Back"), expand(c.wantBack)) << "case " << i;
    EXPECT_EQ(Stored("FirstBoot"), c.wantFirstBoot) << "case " << i;
    EXPECT_EQ(panel.calls.back(), "show") << "case " << i;
  }
}

TEST(IsGifFile, OnlyPlainFilesThatBeginWithGif) {
  QTemporaryDir tmp;
  const std::string d = tmp.path().toStdString() + "/";
  std::ofstream(d + "three") << "GIF";
  std::ofstream(d + "two") << "GI";
  std::ofstream(d + "lower") << "gif89a";
  std::ofstream(d + ".hidden.gif") << "GIF89a";
  fs::copy_file(ZT_TEST_DATA "/foundation/red.gif", d + "red.gif");
  fs::create_directory(d + "GIF");
  ::mkfifo((d + "fifo").c_str(), 0644);
  struct Case {
    std::string name;
    bool want;
  } cases[] = {{"red.gif", true}, {"three", true},        {"two", false}, {"lower", false},
               {".hidden.gif", false}, {"GIF", false}, {"fifo", false}, {"missing", false}};
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(IsGifFile(d + cases[i].name), cases[i].want) << "case " << i << " " << cases[i].name;
}

class SaveOnClose : public Startup {
 protected:
  void SetUp() override {
    SetAppFolder(dir);
    panel.rect = {300, 450, 4050, 2805};
    for (auto o : {PanelOption::TopMost, PanelOption::DblFolder, PanelOption::ErrRepPac, PanelOption::ClrLine,
                   PanelOption::ClrTxt})
      panel.options[o] = true;
    panel.colours = {{PanelColour::Explain, 1}, {PanelColour::Logo, -2}, {PanelColour::Dll, 16711680},
                     {PanelColour::Back, static_cast<int32_t>(0x8000000Fu)}};
  }
};

TEST_F(SaveOnClose, WritesPositionSwitchesAndColoursInOrder) {
  SavePanelSettingsOnClose(panel);
  EXPECT_EQ(ReadFile(ini()),
            "[Main]\nTop=450\nLeft=300\nHeight=2805\nWidth=4050\n"
            "TopMost=-1\nFolder=0\nDblFolder=-1\nFolderOpen=0\nErrRep=0\nErrRepPac=-1\nDeskTop=0\n"
            "DllClr=0\nLineClr=-1\nLogoClr=0\nTxtClr=-1\n"
            "ClExplain=1\nClLogo=-2\nClDll=16711680\nClBack=-2147483633\n");
}

TEST_F(SaveOnClose, KeepsTheOldPositionWhenAsLargeAsTheScreen) {
  struct Case {
    double width, height;
    bool written;
  } cases[] = {
      {panel.screenW - 15, panel.screenH - 15, true},
      {panel.screenW, panel.screenH - 15, false},
      {panel.screenW - 15, panel.screenH, false},
      {panel.screenW + 120, panel.screenH + 120, false},  // maximised, frame outside the screen
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fs::remove(ini());
    for (const char *k : {"Top", "Left", "Height", "Width"}) Store(k, "123");
    panel.rect = {-60, -60, cases[i].width, cases[i].height};
    SavePanelSettingsOnClose(panel);
    EXPECT_EQ(Stored("Top"), cases[i].written ? "-60" : "123") << "case " << i;
    EXPECT_EQ(Stored("Width"), cases[i].written ? std::to_string(static_cast<int>(cases[i].width)) : "123")
        << "case " << i;
    EXPECT_EQ(Stored("TopMost"), "-1") << "case " << i << ": the other keys are written anyway";
  }
}

TEST_F(SaveOnClose, WhatIsSavedIsRestored) {
  SavePanelSettingsOnClose(panel);
  RecordingPanel restored;
  Main(restored, table, availability, dir);
  EXPECT_EQ(restored.rect.left, 300);
  EXPECT_EQ(restored.rect.top, 450);
  EXPECT_EQ(restored.rect.width, 4050);
  EXPECT_EQ(restored.rect.height, 2805);
  for (auto [o, on] : panel.options) EXPECT_EQ(restored.option(o), on) << static_cast<int>(o);
  EXPECT_EQ(restored.colours, panel.colours);
}

}  // namespace
