// Tar32: the tar family (ustar, pax, GNU) plain or compressed with gzip, bzip2, xz, lzma, zstd or compress,
// and lone compressed files, which unpack to their name without the suffix. Read with libarchive; gzip is
// decoded with zlib so its CRC is checked (libarchive's gzip reader does not check it).
#include <archive.h>
#include <strings.h>

#include <array>
#include <cstring>

#include "archivers/archiver_abi.h"
#include "libraries/codecs/file_stream.h"
#include "libraries/kit/libarchive_driver.h"
#include "libraries/kit/library_entry.h"

ZT_DECLARE_ARCHIVER(Tar);

namespace {

constexpr uint16_t kVersion = 100;
zt::kit::BusyFlag g_busy;

bool EndsWithNoCase(const std::string &s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return strncasecmp(s.c_str() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// The name a lone compressed file unpacks to: "notes.txt.gz" -> "notes.txt", "a.tgz" -> "a.tar",
// "/x/data.xz" -> "data"; a name without a known suffix gets ".out" ("blob" -> "blob.out"), so the
// output never takes the archive's own name.
std::string LoneFileName(const std::string &archivePath) {
  std::string name = archivePath.substr(archivePath.find_last_of('/') + 1);
  struct Suffix {
    std::string_view from, to;
  };
  static constexpr std::array<Suffix, 12> kSuffixes{{{".tgz", ".tar"}, {".taz", ".tar"}, {".tbz2", ".tar"},
                                                     {".tbz", ".tar"}, {".txz", ".tar"}, {".tzst", ".tar"},
                                                     {".gz", ""}, {".bz2", ""}, {".xz", ""}, {".lzma", ""},
                                                     {".zst", ""}, {".Z", ""}}};
  for (const auto &s : kSuffixes) {
    if (EndsWithNoCase(name, s.from) && name.size() > s.from.size())
      return name.substr(0, name.size() - s.from.size()) + std::string(s.to);
  }
  return name + ".out";
}

zt::kit::ReaderSetup TarSetup(const std::string &archive) {
  zt::kit::ReaderSetup setup;
  setup.configure = [](struct archive *a) {
    archive_read_support_format_tar(a);
    archive_read_support_format_gnutar(a);
    archive_read_support_format_raw(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_compress(a);
  };
  setup.gzipThroughZlib = true;
  setup.wholeStreamChecksum = true;
  setup.rawMemberName = LoneFileName(archive);
  return setup;
}

// Leading bytes of the kinds other libraries handle: a file starting so is never called a tar.
bool StartsLikeAnotherKind(const std::string &path) {
  const std::string head = zt::codecs::ReadHead(path, 8).value_or("");
  auto is = [&head](size_t at, std::string_view sig) {
    return head.size() >= at + sig.size() && head.compare(at, sig.size(), sig) == 0;
  };
  return is(0, "PK") || is(0, "MSCF") || is(0, "Rar!") || is(2, "-lh") || is(0, "7z\xBC\xAF\x27\x1C") ||
         is(0, "\x60\xEA") || is(0, "GCA") || is(0, "This_Is");
}

}  // namespace

int Tar(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) noexcept {
  return zt::kit::RunLibarchiveCommand(g_busy, ownerWindow, commandLine, output, outputSize, "Tar32",
                                       zt::kit::IsDashXExtraction, TarSetup);
}

uint16_t TarGetVersion(void) noexcept { return kVersion; }

int TarGetRunning(void) noexcept { return g_busy.runningResult(); }

int TarCheckArchive(const char *path, int mode) noexcept {
  return zt::kit::RunCheck(g_busy, path, [mode](const std::string &p) {
    if (StartsLikeAnotherKind(p)) return false;
    auto interaction = zt::kit::MakeInteraction(0, p, "Tar32");
    return zt::kit::CheckWithLibarchive(TarSetup(p), {p}, mode, *interaction);
  });
}
