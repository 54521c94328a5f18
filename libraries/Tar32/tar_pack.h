// Tar32's packing commands: "-cvf" (plain tar), "-czf" (gzip) and "-cBf" (bzip2), each followed by
// Q(archive) Q("@" + response file). The tar is written by libarchive as restricted pax (plain ustar
// headers, with pax headers only for what ustar cannot hold: UTF-8 names, long names and links, large
// files), which GNU tar, bsdtar, 7-Zip and Python's tarfile read; the compression runs on every processor
// as independent gzip members or bzip2 streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libraries/kit/busy.h"

namespace zt::tar {

// True for the switch words of a packing command: {"-cvf"}, {"-czf"}, {"-cBf"}.
[[nodiscard]] bool IsPackSwitches(const std::vector<std::string> &switches);

// The whole command: busy flag, parsing, the walk, the archive written and named only when whole.
[[nodiscard]] int PackCommand(kit::BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                              uint32_t outputSize);

}  // namespace zt::tar
