// Unlha32: LZH archives (lh0, lh4-lh7, lhd, header levels 0-3) and LHA self-extracting programs, read with
// libarchive. Names from Japanese Windows are code page 932. "s" makes a self-extracting program (libraries/sfx);
// "@" + a response file packs a new archive (lha_pack.h).
#include <archive.h>

#include "archivers/archiver_abi.h"
#include "libraries/Unlha32/lha_pack.h"
#include "libraries/kit/libarchive_driver.h"
#include "libraries/kit/libarchive_members.h"
#include "libraries/kit/library_entry.h"
#include "libraries/sfx/sfx_maker.h"

ZT_DECLARE_ARCHIVER(Unlha);

namespace {

constexpr uint16_t kVersion = 100;
zt::kit::BusyFlag g_busy;

zt::kit::ReaderSetup LhaSetup(const std::string &archive) {
  zt::kit::ReaderSetup setup;
  setup.configure = [](struct archive *a) {
    archive_read_support_format_lha(a);
    // libarchive refuses non-ASCII LZH names without it; CP932 (not SHIFT_JIS) keeps '\' a separator.
    archive_read_set_format_option(a, "lha", "hdrcharset", "CP932");
  };
  // Members are decoded side by side, each worker with a reader of its own over the archive.
  setup.parallelData = [members = std::make_shared<zt::kit::MembersReadAlongside>(archive, setup.configure)](
                           struct archive *a, struct archive_entry *e, std::shared_ptr<bool> broken) {
    return (*members)(a, e, std::move(broken));
  };
  setup.dosSeparators = true;
  return setup;
}

// Unlha's own command word: "x" and no switches.
bool IsLhaExtraction(const zt::kit::CommandText &c) { return c.command == "x" && c.switches.empty(); }

}  // namespace

int Unlha(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) noexcept {
  if (zt::sfx::IsLzhSelfExtractCommand(commandLine))
    return zt::sfx::RunLzhSelfExtract(g_busy, ownerWindow, commandLine, output, outputSize);
  if (zt::unlha::IsResponseFileCommand(commandLine))
    return zt::unlha::RunPackCommand(g_busy, ownerWindow, commandLine, output, outputSize);
  return zt::kit::RunLibarchiveCommand(g_busy, ownerWindow, commandLine, output, outputSize, "UnLha", IsLhaExtraction,
                                       LhaSetup);
}

uint16_t UnlhaGetVersion(void) noexcept { return kVersion; }

int UnlhaGetRunning(void) noexcept { return g_busy.runningResult(); }

int UnlhaCheckArchive(const char *path, int mode) noexcept {
  return zt::kit::RunLibarchiveCheck(g_busy, path, mode, "UnLha", LhaSetup);
}
