// UnZip32: ZIP archives (stored, deflate, bzip2, LZMA, XZ; zip64) and self-extracting zips, read with
// libarchive's seeking reader (the central directory is the authority). Names: valid UTF-8 as it is (the
// UTF-8 flag, or Info-ZIP on Linux, which writes UTF-8 without it), anything else code page 932. Encrypted
// members fail cleanly. Deflate64 members (libarchive 3.6 has no decoder) are read by zip_deflate64 and
// written by the same driver as every other member.
#include <archive.h>

#include "archivers/archiver_abi.h"
#include "libraries/kit/libarchive_driver.h"
#include "libraries/codecs/file_stream.h"
#include "libraries/kit/library_entry.h"
#include "libraries/kit/safe_output.h"
#include "libraries/UnZip32/zip_directory.h"
#include "libraries/UnZip32/zip_deflate64.h"
#include "libraries/UnZip32/zip_parallel.h"

ZT_DECLARE_ARCHIVER(UnZip);

namespace {

constexpr uint16_t kVersion = 100;
zt::kit::BusyFlag g_busy;

zt::kit::ReaderSetup ZipSetup(const std::string &archive) {
  zt::kit::ReaderSetup setup;
  setup.ownData = [hook = std::make_shared<zt::unzip::Deflate64Hook>(archive)](struct archive *a,
                                                                               struct archive_entry *e) {
    return (*hook)(a, e);
  };
  setup.parallelData = [hook = std::make_shared<zt::unzip::ZipParallelData>(archive)](struct archive *a,
                                                                                   struct archive_entry *e,
                                                                                   std::shared_ptr<bool>) {
    return (*hook)(a, e);
  };
  setup.refine = [hook = std::make_shared<zt::unzip::ZipSpecialFiles>(archive)](
                     struct archive *a, struct archive_entry *e, zt::kit::MemberInfo &info) { (*hook)(a, e, info); };
  setup.configure = [](struct archive *a) { archive_read_support_format_zip_seekable(a); };
  setup.dosSeparators = true;
  return setup;
}

bool IsEmptyZip(const std::string &path) {
  zt::codecs::FileSource file;
  return file.open(path) && zt::unzip::HoldsNoMember(file);
}

int Extract(const zt::kit::ExtractRequest &r, zt::kit::Interaction &interaction, zt::kit::Outcome &outcome) {
  if (!IsEmptyZip(r.archive))
    return zt::kit::ExtractWithLibarchive(ZipSetup(r.archive), {r.archive}, r.folder, interaction, outcome);
  zt::kit::OutputFolder out(r.folder, interaction, outcome);  // nothing to unpack, but the folder is made
  if (out.open()) out.finish();
  return outcome.result();
}

}  // namespace

int UnZip(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) noexcept {
  return zt::kit::RunExtractCommand(g_busy, ownerWindow, commandLine, output, outputSize, "UnZip",
                                    zt::kit::IsDashXExtraction, Extract);
}

uint16_t UnZipGetVersion(void) noexcept { return kVersion; }

int UnZipGetRunning(void) noexcept { return g_busy.runningResult(); }

int UnZipCheckArchive(const char *path, int mode) noexcept {
  return zt::kit::RunCheck(g_busy, path, [mode](const std::string &p) {
    auto interaction = zt::kit::MakeInteraction(0, p, "UnZip");
    return zt::kit::CheckWithLibarchive(ZipSetup(p), {p}, mode, *interaction) || IsEmptyZip(p);
  });
}
