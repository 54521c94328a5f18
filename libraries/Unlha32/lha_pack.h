// Unlha's packing command: Q("@" + response file), the response file being
//     a -x1 -r2          the command: add, keeping folder paths (-x1), recursing and storing the folders (-r2);
//                        -o5 (the default), -o6 or -o7 choose -lh5-, -lh6- or -lh7-
//     "/out/~zt.tmp"     the new archive, quoted
//     "a.txt"            then the items, one quoted path a line, relative to the current folder
//     "pics/*.*"         ("name/*.*" is that folder and everything below it)
// Any other command word or switch, a missing line, or an archive path that exists already: a non-zero
// result, and nothing is written. The names are written as Japanese Windows reads them (see README.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libraries/kit/busy.h"

namespace zt::unlha {

// True for a command text that is one "@" word (quoted or not): the packing command. The reading commands
// start with their command word.
[[nodiscard]] bool IsResponseFileCommand(const char *commandLine);

[[nodiscard]] int RunPackCommand(kit::BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                                 uint32_t outputSize);

// The bytes an archive name takes in the headers, and whether they are UTF-8 rather than code page 932.
struct LzhName {
  std::string bytes;  // CP932 when every character exists there, else the UTF-8 as given; raw bytes that are
                      // not UTF-8 are kept as they are
  std::string utf16;  // UTF-16LE of the same, only when bytes is UTF-8 that CP932 cannot hold
};
// LzhNamePart("表ソ.txt") -> {"\x95\x5c\x83\x5c.txt", ""}; LzhNamePart("한.txt") -> {"한.txt", "\x5c\xd5.\0t\0x\0t\0"}
// (the UTF-16 with its '.' and letters as two bytes each); LzhNamePart("a.txt") -> {"a.txt", ""}.
[[nodiscard]] LzhName LzhNamePart(std::string_view utf8);

}  // namespace zt::unlha
