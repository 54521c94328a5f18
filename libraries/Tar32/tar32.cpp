// Tar32: the tar family (ustar, pax, GNU) plain or compressed with gzip, bzip2, xz, lzma, zstd or compress,
// and lone compressed files, which unpack to their name without the suffix. Read with libarchive; gzip, bzip2,
// xz and zstd are decoded by the kit's stream decoders (threads of their own, every checksum checked).
#include <archive.h>
#include <strings.h>
#include <zlib.h>

#include <array>
#include <cstring>

#include "archivers/archiver_abi.h"
#include "libraries/Tar32/tar_pack.h"
#include "libraries/codecs/file_stream.h"
#include "libraries/kit/pack_command.h"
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

void SupportFilters(struct archive *a) {
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_zstd(a);
  archive_read_support_filter_compress(a);
}

zt::kit::ReaderSetup TarSetup(const std::string &archive) {
  zt::kit::ReaderSetup setup;
  setup.configure = [](struct archive *a) {
    archive_read_support_format_tar(a);
    archive_read_support_format_gnutar(a);
    archive_read_support_format_raw(a);
    SupportFilters(a);
  };
  setup.configureLoneFile = [](struct archive *a) {
    archive_read_support_format_raw(a);
    SupportFilters(a);
  };
  setup.ownStreamDecoders = true;
  setup.tarDataByPosition = true;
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

// A stream header of one of the compressors read here, whole and consistent: such a file is of Tar32's
// kind even when its data is damaged (a small stream is decoded whole, checksum and all, when it is first
// opened, so the quick look cannot tell its kind from its soundness; mode 2 and extraction report damage).
bool StartsLikeCompressedStream(const std::string &path) {
  const std::string head = zt::codecs::ReadHead(path, 12).value_or("");
  auto b = [&head](size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
  auto is = [&head](size_t at, std::string_view sig) {
    return head.size() >= at + sig.size() && head.compare(at, sig.size(), sig) == 0;
  };
  if (is(0, "\x1f\x8b\x08")) return b(3) <= 0x1f;  // gzip, no reserved flag bits
  if (is(0, "\x1f\x9d")) return b(2) <= 0xff && (b(2) & 0x60) == 0 && (b(2) & 0x1f) >= 9 && (b(2) & 0x1f) <= 16;
  if (is(0, "BZh") && b(3) >= '1' && b(3) <= '9')  // bzip2: a block or the end of the stream follows
    return is(4, "\x31\x41\x59\x26\x53\x59") || is(4, "\x17\x72\x45\x38\x50\x90");
  if (is(0, "\xfd" "7zXZ\x00") && head.size() >= 12) {  // xz: the stream flags carry their own CRC-32
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(head.data() + 6), 2));
    return b(6) == 0 && (b(7) & 0xf0) == 0 &&
           crc == (b(8) | b(9) << 8 | b(10) << 16 | static_cast<uint32_t>(b(11)) << 24);
  }
  if (is(0, "\x28\xb5\x2f\xfd")) return b(4) <= 0xff && (b(4) & 0x08) == 0;  // zstd, reserved bit clear
  return false;
}

}  // namespace

int Tar(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) noexcept {
  if (zt::tar::IsPackSwitches(zt::kit::LeadingSwitches(commandLine)))
    return zt::tar::PackCommand(g_busy, ownerWindow, commandLine, output, outputSize);
  return zt::kit::RunLibarchiveCommand(g_busy, ownerWindow, commandLine, output, outputSize, "Tar32",
                                       zt::kit::IsDashXExtraction, TarSetup);
}

uint16_t TarGetVersion(void) noexcept { return kVersion; }

int TarGetRunning(void) noexcept { return g_busy.runningResult(); }

int TarCheckArchive(const char *path, int mode) noexcept {
  return zt::kit::RunCheck(g_busy, path, [mode](const std::string &p) {
    if (StartsLikeAnotherKind(p)) return false;
    auto interaction = zt::kit::MakeInteraction(0, p, "Tar32");
    if (zt::kit::CheckWithLibarchive(TarSetup(p), {p}, mode, *interaction)) return true;
    return mode == 0 && StartsLikeCompressedStream(p);
  });
}
