// Start-up of the program (Main) and the save when the panel closes.
#pragma once

#include "archivers/library_table.h"
#include "platform/run_interfaces.h"

#include <array>
#include <string>

namespace zt {

// Everything start-up does once the hidden panel exists: probes the libraries, fills availability and the
// "Supported" tooltip, fixes appFolder (SetAppFolder(programFolder), which also decides the settings folder),
// restores the panel from "Zemtropa.ini" and shows it. Values that are not decimal integers, out of range or
// empty take the key's default; a position that is not on the desktop puts the panel at 0, 0; a wallpaper that
// cannot be loaded means none.
void Main(Panel &panel, ArchiverTable &table, LibraryAvailability &availability, const std::string &programFolder);

// The flags and the tooltip from the ten probed versions (in library order; > 0 = present). Zip32j
// counts only together with UnZip32. All ten: "Lzh Zip(j) Cab Rar Jack Tar Arj Gca Yz1"; only Cab: " Cab".
[[nodiscard]] std::string LibraryTooltip(const std::array<int, kLibraryCount> &versions,
                                         LibraryAvailability &availability);

// The saving steps on close: position and size (only when smaller than the screen both ways), the eleven
// switches, the four colours, in the file's order. The caller then ends the program.
void SavePanelSettingsOnClose(const Panel &panel);

}  // namespace zt
