#include "app/startup.h"

#include "platform/colour_value.h"
#include "platform/file_attributes.h"
#include "platform/settings.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>

namespace zt {
namespace {

constexpr std::string_view kMain = "Main";

// A stored integer of type T; anything else (empty, not decimal, out of T's range) gives def.
template <typename T>
T ReadNumber(std::string_view key, T def) {
  const std::string text = ReadSetting(kMain, key, std::to_string(def));
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return def;
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return def;
  return static_cast<T>(value);
}

// Switches count as on only when exactly -1.
bool ReadSwitch(std::string_view key, bool defOn) { return ReadNumber<int16_t>(key, defOn ? -1 : 0) == -1; }

// A picture that may become the wallpaper: a plain, readable file that is no GIF.
bool UsableWallpaper(const std::string &path) {
  const auto gif = HeadIsGif(path);
  return gif && !*gif;
}

// Returns the first start's writes of "Back" and then "FirstBoot", under way: each is a flushed atomic
// replace of the file, which the disk makes slow, so they go on while the panel is restored and are done
// before it shows. The keys read meanwhile are others, and a reader sees the file before or after a write.
std::jthread RestoreWallpaper(Panel &panel) {
  const std::string back = ReadSetting(kMain, "Back", "");
  if (back.empty()) {
    const bool firstBoot = ReadNumber<int16_t>("FirstBoot", -1) != 0;
    const std::string logo = AppFolder() + "logo.jpg";
    // Stored only once it really shows, so a broken logo.jpg is tried again at the next start.
    if (firstBoot && UsableWallpaper(logo) && panel.loadWallpaper(logo)) {
      return std::jthread([logo] {
        WriteSetting(kMain, "Back", logo);
        WriteSetting(kMain, "FirstBoot", "0");
      });
    }
    return {};
  }
  const std::string path = back.find('/') != std::string::npos ? back : AppFolder() + back;
  if (UsableWallpaper(path)) (void)panel.loadWallpaper(path);
  return {};
}

struct SwitchKey {
  std::string_view key;
  PanelOption option;
  bool defOn;
  bool onlyWhenOn;  // a hidden element: "not on" leaves the panel as it is
};

// Start-up's order of the hidden elements and options.
constexpr SwitchKey kRestoreOrder[] = {
    {"LineClr", PanelOption::ClrLine, false, true},     {"TxtClr", PanelOption::ClrTxt, false, true},
    {"LogoClr", PanelOption::ClrLogo, false, true},     {"TopMost", PanelOption::TopMost, true, false},
    {"Folder", PanelOption::Folder, true, false},       {"DblFolder", PanelOption::DblFolder, true, false},
    {"FolderOpen", PanelOption::FolderOpen, true, false}, {"ErrRep", PanelOption::ErrRep, false, false},
    {"ErrRepPac", PanelOption::ErrRepPac, false, false}, {"DeskTop", PanelOption::Desktop, false, false},
    {"DllClr", PanelOption::ClrDll, false, true},
};

// The close's order of the switches.
constexpr std::pair<std::string_view, PanelOption> kSaveOrder[] = {
    {"TopMost", PanelOption::TopMost},     {"Folder", PanelOption::Folder},   {"DblFolder", PanelOption::DblFolder},
    {"FolderOpen", PanelOption::FolderOpen}, {"ErrRep", PanelOption::ErrRep}, {"ErrRepPac", PanelOption::ErrRepPac},
    {"DeskTop", PanelOption::Desktop},     {"DllClr", PanelOption::ClrDll},   {"LineClr", PanelOption::ClrLine},
    {"LogoClr", PanelOption::ClrLogo},     {"TxtClr", PanelOption::ClrTxt},
};

struct ColourKey {
  std::string_view key;
  PanelColour colour;
  int32_t def;
};

// The defaults are the panel's own colours before anything is restored.
constexpr ColourKey kColours[] = {
    {"ClExplain", PanelColour::Explain, kSystemWindowText},
    {"ClLogo", PanelColour::Logo, kSystemButtonText},
    {"ClDll", PanelColour::Dll, kPureBlue},
    {"ClBack", PanelColour::Back, kSystemButtonFace},
};

// One version call; a library that throws (only a fake can) reads as absent.
int ProbeVersion(ArchiverTable &table, LibraryId id) {
  try {
    return static_cast<int16_t>(table.version(id));
  } catch (...) {
    return 0;
  }
}

std::string Decimal(double twips) { return std::to_string(std::lround(twips)); }

}  // namespace

std::string LibraryTooltip(const std::array<int, kLibraryCount> &versions, LibraryAvailability &availability) {
  static constexpr std::string_view kPieces[kLibraryCount] = {"Lzh",  "",      "",     " Cab", " Rar",
                                                              " Jack", " Tar", " Arj", " Gca", " Yz1"};
  const auto present = [&](LibraryId id) { return versions[static_cast<int>(id)] > 0; };
  std::string tooltip;
  for (const LibraryInfo &info : kLibraries) {
    switch (info.id) {
      case LibraryId::UnZip:
        availability.set(LibraryId::UnZip, present(LibraryId::UnZip));
        if (present(LibraryId::UnZip)) {
          if (present(LibraryId::Zip)) availability.set(LibraryId::Zip, true);
          tooltip += availability.has(LibraryId::Zip) ? " Zip(j)" : " Zip";
        }
        break;
      case LibraryId::Zip:
        break;  // decided with UnZip32: without it Zip32j stays absent
      default:
        availability.set(info.id, present(info.id));
        if (present(info.id)) tooltip += kPieces[static_cast<int>(info.id)];
    }
  }
  return tooltip;
}

void Main(Panel &panel, ArchiverTable &table, LibraryAvailability &availability, const std::string &programFolder) {
  std::array<int, kLibraryCount> versions{};
  for (const LibraryInfo &info : kLibraries) versions[static_cast<int>(info.id)] = ProbeVersion(table, info.id);
  panel.setLibraryTooltip(LibraryTooltip(versions, availability));

  SetAppFolder(programFolder);

  // Positions and sizes are read over 32 bits: with two screens side by side a panel sits beyond 32 767 twips.
  // The corner must leave at least 300 twips of the panel on the desktop that all screens make up together.
  const int32_t top = ReadNumber<int32_t>("Top", 0);
  const int32_t left = ReadNumber<int32_t>("Left", 0);
  const TwipRect desktop = panel.desktopArea();
  if (top > desktop.top + desktop.height - 300 || left > desktop.left + desktop.width - 300) {
    panel.setTop(0);
    panel.setLeft(0);
  } else {
    panel.setLeft(left);
    panel.setTop(top);
  }
  panel.setOuterHeight(ReadNumber<int32_t>("Height", 2805));
  panel.setOuterWidth(ReadNumber<int32_t>("Width", 4050));

  std::jthread firstStartWrites = RestoreWallpaper(panel);

  for (const SwitchKey &s : kRestoreOrder) {
    const bool on = ReadSwitch(s.key, s.defOn);
    if (on || !s.onlyWhenOn) panel.setOption(s.option, on);
  }
  for (const ColourKey &c : kColours) panel.setColour(c.colour, ReadNumber<int32_t>(c.key, c.def));

  if (firstStartWrites.joinable()) firstStartWrites.join();
  panel.showPanel();
}

void SavePanelSettingsOnClose(const Panel &panel) {
  const TwipRect g = panel.outerRectTwips();
  if (g.height < panel.screenHeight() && g.width < panel.screenWidth()) {
    WriteSetting(kMain, "Top", Decimal(g.top));
    WriteSetting(kMain, "Left", Decimal(g.left));
    WriteSetting(kMain, "Height", Decimal(g.height));
    WriteSetting(kMain, "Width", Decimal(g.width));
  }
  for (const auto &[key, option] : kSaveOrder) WriteSetting(kMain, key, panel.option(option) ? "-1" : "0");
  for (const ColourKey &c : kColours) WriteSetting(kMain, c.key, std::to_string(panel.colour(c.colour)));
}

}  // namespace zt
