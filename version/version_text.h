// What the version window lists: each archiver library's version, or that it is not there.
#pragma once

#include <string>

#include "archivers/library_table.h"

namespace zt {

// A version in hundredths with two decimals: 117 -> "1.17", 5 -> "0.05", 250 -> "2.50".
[[nodiscard]] std::string VersionNumberText(int hundredths);

// Ten lines, each ended by CR LF, in a fixed order (UnArj32J, Cab32, UnGCA32, Jack32, UnLha32, UnRar32, Tar32,
// Yz1, UnZip32, Zip32j): the library's name padded to 13 columns, then "v" and its version when it is
// present, else "not". An absent library is never asked for its version.
//   "UnLha32.dll  v1.17\r\n", "Yz1.dll      not\r\n"
[[nodiscard]] std::string VersionListText(ArchiverTable &libs, const LibraryAvailability &availability);

// The program's help page, which the build lays in the program folder beside the executable.
inline constexpr const char *kHelpPageName = "zemtropa_help.html";

}  // namespace zt
