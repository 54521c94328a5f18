// Cab32's packing command "-a -r" Q(archive) Q("@" + response file): one cabinet, MSZIP, written by our own
// writer (libgcab is far too slow and cannot compress on several processors).
//
// Every file of the items goes in, with its modification time (DOS, local) and its read-only and
// executable bits; a cabinet has no folders or links, so folders live on only in the names ("\"
// separators) and links are skipped with a warning. Names that are not ASCII are UTF-8 with the cabinet's
// UTF-8 name attribute, which Windows' own cabinet code reads, and cabextract, gcab, 7-Zip and bsdtar
// read without being told an encoding (in code page 932 none of them reads the names right by default).
// The data is one MSZIP stream per cabinet folder, cut into 32 KiB blocks that are deflated independently
// on every processor, each with its checksum.
//
// The format's limits give a clear failure and no cabinet: more than 65 535 files, a file of more than a
// cabinet folder holds (2 GiB less 32 KiB), a cabinet that would pass 2 GiB, a name longer than 255 bytes
// or with a backslash of its own (it would read as a separator).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libraries/kit/busy.h"

namespace zt::cab {

// True for the switch words {"-a", "-r"}.
[[nodiscard]] bool IsPackSwitches(const std::vector<std::string> &switches);

[[nodiscard]] int PackCommand(kit::BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                              uint32_t outputSize);

}  // namespace zt::cab
