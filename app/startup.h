// Start-up (the design's Main of Arcs), the GIF test of wallpapers and the save on panel close.
#pragma once

#include "archivers/library_table.h"
#include "panel/panel_api.h"

#include <array>
#include <string>

namespace zt {

// Steps 2 to 10 of start-up over an already created, hidden panel: probes the libraries, fills
// availability and the "Supported" tooltip, sets appFolder = AddTrailingBackslash(programFolder),
// restores the panel from "Zemtropa.ini" and shows it. Values that are not decimal integers, out of
// range or empty take the key's default; a wallpaper that cannot be loaded means none.
void Main(Panel &panel, ArchiverTable &table, LibraryAvailability &availability, const std::string &programFolder);

// The flags and the tooltip from the ten probed versions (in library order; > 0 = present). Zip32j
// counts only together with UnZip32. All ten: "Lzh Zip(j) Cab Rar Jack Tar Arj Gca Yz1"; only Cab: " Cab".
[[nodiscard]] std::string LibraryTooltip(const std::array<int, kLibraryCount> &versions,
                                         LibraryAvailability &availability);

// True when path is a plain file (IsPlainFile) whose content begins with "GIF".
[[nodiscard]] bool IsGifFile(const std::string &path);

// The saving steps on close: position and size (only when smaller than the screen both ways), the eleven
// switches, the four colours, in the file's order. The caller then ends the program.
void SavePanelSettingsOnClose(const Panel &panel);

}  // namespace zt
