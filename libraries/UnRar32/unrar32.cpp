// UnRar32: RAR 1.5-4 and RAR 5 archives, self-extracting RAR programs and multi-volume sets, read with
// libarchive. Given the first volume, the following ones are found beside it by name.
#include <archive.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <regex>

#include "archivers/archiver_abi.h"
#include "libraries/kit/libarchive_driver.h"
#include "libraries/kit/library_entry.h"
#include "rar_blocks.h"

ZT_DECLARE_ARCHIVER(Unrar);

namespace {

constexpr uint16_t kVersion = 100;
zt::kit::BusyFlag g_busy;

bool IsFile(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The volumes of the set that path starts, path first:
// "a.part1.rar" -> a.part1.rar, a.part2.rar, ... while they exist (the digits keep their width);
// "a.rar" -> a.rar, a.r00, a.r01, ... while they exist; anything else -> itself alone.
std::vector<std::string> RarVolumes(const std::string &path) {
  std::vector<std::string> volumes{path};
  std::smatch m;
  static const std::regex kPart(R"(^(.*\.part)([0-9]+)(\.rar)$)", std::regex::icase);
  static const std::regex kOld(R"(^(.*\.)(rar)$)", std::regex::icase);
  if (std::regex_match(path, m, kPart)) {
    std::string head = m[1], digits = m[2], tail = m[3];
    unsigned long n = std::stoul(digits);
    for (unsigned long k = n + 1; k < n + 100000; ++k) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%0*lu", static_cast<int>(digits.size()), k);
      std::string next = head + buf + tail;
      if (!IsFile(next)) break;
      volumes.push_back(next);
    }
  } else if (std::regex_match(path, m, kOld)) {
    std::string head = m[1];
    char letter = m[2].str()[0];  // 'r' or 'R', as the set was named
    for (int k = 0; k < 1000; ++k) {
      char buf[8];
      std::snprintf(buf, sizeof buf, k < 100 ? "%c%02d" : "%c%03d", letter, k);
      std::string next = head + buf;
      if (!IsFile(next)) break;
      volumes.push_back(next);
    }
  }
  return volumes;
}

// True when path is a volume of a set other than the first: its main header says so. libarchive would
// start reading mid-file there and hand out partial data. A RAR 4 volume without the "first volume" flag
// (RAR 2 sets never have it) counts as later only when its name is not a plain or ".part1" ".rar".
bool IsLaterRarVolume(const std::string &path) {
  unsigned char b[64] = {};
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  if (n >= 12 && std::memcmp(b, "Rar!\x1a\x07\x00", 7) == 0 && b[9] == 0x73) {
    unsigned flags = b[10] | (b[11] << 8);
    if (!(flags & 0x0001) || (flags & 0x0100)) return false;
    std::smatch m;
    static const std::regex kPart(R"(\.part0*([0-9]+)\.rar$)", std::regex::icase);
    static const std::regex kRar(R"(\.rar$)", std::regex::icase);
    if (std::regex_search(path, m, kPart)) return m[1] != "1";
    return !std::regex_search(path, kRar);
  }
  if (n >= 16 && std::memcmp(b, "Rar!\x1a\x07\x01\x00", 8) == 0) {
    size_t at = 12;  // after the signature and the header CRC
    uint64_t size, type, headerFlags, extra = 0, archiveFlags;
    if (!ReadRarVint(b, n, at, size) || !ReadRarVint(b, n, at, type) || type != 1 ||
        !ReadRarVint(b, n, at, headerFlags))
      return false;
    if ((headerFlags & 0x0001) && !ReadRarVint(b, n, at, extra)) return false;
    if ((headerFlags & 0x0002) && !ReadRarVint(b, n, at, extra)) return false;
    if (!ReadRarVint(b, n, at, archiveFlags)) return false;
    // The volume number field is present in every volume but the first.
    return (archiveFlags & 0x0001) && (archiveFlags & 0x0002);
  }
  return false;
}

namespace {

zt::kit::ReaderSetup RarSetup() {
  zt::kit::ReaderSetup setup;
  setup.configure = [](struct archive *a) {
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
  };
  setup.dosSeparators = true;
  return setup;
}

}  // namespace

int Unrar(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) {
  return zt::kit::RunExtractCommand(
      g_busy, ownerWindow, commandLine, output, outputSize, "UnRar",
      zt::kit::IsDashXExtraction,
      [](const zt::kit::ExtractRequest &r, zt::kit::Interaction &i, zt::kit::Outcome &o) {
        if (IsLaterRarVolume(r.archive)) {
          o.note(zt::kit::Status::Fatal, zt::kit::kErrorUnsupported,
                 "a later volume of a set: unpack the set from its first volume");
          return o.result();
        }
        auto volumes = RarVolumes(r.archive);
        int result = zt::kit::ExtractWithLibarchive(RarSetup(), volumes, r.folder, i, o);
        if (result == 0 && !RarVolumeComplete(volumes.back()))
          o.note(zt::kit::Status::Failed, zt::kit::kErrorDamaged, "the archive ends early: members are missing");
        return o.result();
      });
}

uint16_t UnrarGetVersion(void) { return kVersion; }

int UnrarGetRunning(void) { return g_busy.runningResult(); }

int UnrarCheckArchive(const char *path, int mode) {
  return zt::kit::RunCheck(g_busy, path, [mode](const std::string &p) {
    if (mode != 0 && IsLaterRarVolume(p)) return false;
    if (mode == 0) return zt::kit::CheckWithLibarchive(RarSetup(), {p}, mode);
    auto volumes = RarVolumes(p);
    return zt::kit::CheckWithLibarchive(RarSetup(), volumes, mode) && RarVolumeComplete(volumes.back());
  });
}
