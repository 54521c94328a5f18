// Unlha32: LZH archives (lh0, lh4-lh7, lhd, header levels 0-3) and LHA self-extracting programs, read with
// libarchive. Names from Japanese Windows are code page 932; an archive whose names are all valid UTF-8
// (LHA tools on Linux and macOS) keeps them as they are. "s" makes a self-extracting program (libraries/sfx);
// "@" + a response file packs a new archive (lha_pack.h).
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <map>
#include <memory>

#include "archivers/archiver_abi.h"
#include "libraries/Unlha32/lha_pack.h"
#include "libraries/kit/libarchive_driver.h"
#include "libraries/kit/libarchive_members.h"
#include "libraries/kit/library_entry.h"
#include "libraries/Unlha32/lzh_headers.h"
#include "libraries/codecs/file_stream.h"
#include "libraries/sfx/sfx_maker.h"

ZT_DECLARE_ARCHIVER(Unlha);

namespace {

constexpr uint16_t kVersion = 100;
zt::kit::BusyFlag g_busy;

zt::kit::ReaderSetup LhaSetup(const std::string &archive) {
  std::vector<zt::unlha::LzhHeader> headers;
  {
    zt::codecs::FileSource file;
    if (file.open(archive)) headers = zt::unlha::ReadLzhHeaders(file);
  }
  // The special files among the members, by where their headers start.
  auto special = std::make_shared<std::map<uint64_t, uint32_t>>();
  for (const auto &h : headers) {
    const uint32_t type = h.unixMode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR && type != S_IFLNK) (*special)[h.offset] = type;
  }
  zt::kit::ReaderSetup setup;
  // libarchive needs the names' charset for anything not ASCII; CP932 (not SHIFT_JIS) keeps '\' a separator.
  const char *charset = zt::unlha::NamesAreUtf8(headers) ? "UTF-8" : "CP932";
  setup.configure = [charset](struct archive *a) {
    archive_read_support_format_lha(a);
    archive_read_set_format_option(a, "lha", "hdrcharset", charset);
  };
  // Members are decoded side by side, each worker with a reader of its own over the archive.
  setup.parallelData = [members = std::make_shared<zt::kit::MembersReadAlongside>(archive, setup.configure)](
                           struct archive *a, struct archive_entry *e, std::shared_ptr<bool> broken) {
    return (*members)(a, e, std::move(broken));
  };
  setup.dosSeparators = true;
  if (!special->empty()) {
    // libarchive makes FIFOs and devices regular files: they are not written at all.
    setup.refine = [special](struct archive *a, struct archive_entry *, zt::kit::MemberInfo &info) {
      if (special->count(static_cast<uint64_t>(archive_read_header_position(a)))) info.kind = zt::kit::MemberKind::Other;
    };
  }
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
