// Making self-extracting programs: one of our Windows programs (built with MinGW-w64) or our DOS program
// (nasm), embedded at build time, with the archive appended, the archive's bytes unchanged, so that the
// program still opens as an archive in other tools. The commands of Unlha32 and Cab32 that make them run
// through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "libraries/kit/busy.h"
#include "libraries/kit/interaction.h"
#include "libraries/kit/status.h"

namespace zt::sfx {

// What the made program does when started without "/auto".
enum class Form : uint32_t {
  AskFolder = 0,     // shows the contents, asks for the folder (its own folder by default), asks before replacing
  FolderBeside = 1,  // asks nothing: unpacks into a new folder named after the program, beside it
};

// The embedded Windows programs (x86-64), and the DOS program (16-bit, LZH).
[[nodiscard]] std::span<const unsigned char> LzhStub();
[[nodiscard]] std::span<const unsigned char> CabStub();
[[nodiscard]] std::span<const unsigned char> DosStub();

// ProgramPathFor("/o/~zt.tmp") == "/o/~zt.exe"; ProgramPathFor("/o/a.b/c") == "/o/a.b/c.exe".
[[nodiscard]] std::string ProgramPathFor(std::string_view archive);

// The stub with its form set (the form lives in a marked block of the stub's data). Empty when the stub
// has no such block or more than one.
[[nodiscard]] std::string StubWithForm(std::span<const unsigned char> stub, Form form);

// Writes stub (form set) + archive as program, under a temporary name beside it that is renamed only when
// whole. An existing program is replaced only when the user agrees; progress and cancel through interaction.
// Notes what happened in outcome.
void WriteProgram(std::span<const unsigned char> stub, Form form, const std::string &archive,
                  const std::string &program, kit::Interaction &interaction, kit::Outcome &outcome);
// The same with the program's bytes as they are (the DOS program has no form).
void WriteHeadAndArchive(const std::string &head, const std::string &archive, const std::string &program,
                         kit::Interaction &interaction, kit::Outcome &outcome);

// Unlha32: "s -x1 " Q(archive) followed by " -gw" (asks for the folder) or " -gw3" (the folder form) makes
// the Windows program beside the archive; followed by " " Q(folder), the DOS program in that folder, under
// the archive's name with ".exe". " -jw", " -jw3" (Windows 3.1) fail with kErrorUnsupported and write
// nothing. The archive has to be one the program unpacks: headers of levels 0-2, methods -lh0-, -lh4- to
// -lh7-, folders; for DOS also names DOS holds as they are (8.3 parts in ASCII or code page 932, no device
// names, paths of at most 64 bytes, distinct when upper-cased), no links, sizes under 4 GiB.
[[nodiscard]] bool IsLzhSelfExtractCommand(const char *commandLine) noexcept;
[[nodiscard]] int RunLzhSelfExtract(kit::BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                                    uint32_t outputSize) noexcept;

// Cab32: "-f -w " Q(cabinet) makes the program beside the cabinet. The cabinet has to be one cabinet (not
// part of a set) of stored or MSZIP folders.
[[nodiscard]] bool IsCabSelfExtractCommand(const char *commandLine) noexcept;
[[nodiscard]] int RunCabSelfExtract(kit::BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                                    uint32_t outputSize) noexcept;

}  // namespace zt::sfx
