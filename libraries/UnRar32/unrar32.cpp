// UnRar32: RAR 1.5-4 and RAR 5 archives, self-extracting RAR programs and multi-volume sets, read with
// libarchive. Given the first volume, the following ones are found beside it by name.
#include <archive.h>
#include <archive_entry.h>
#include <blake2.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "archivers/archiver_abi.h"
#include "libraries/codecs/crc32.h"
#include "libraries/codecs/file_stream.h"
#include "libraries/kit/member_names.h"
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

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && strncasecmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// A new-style volume name split around its number: "a.part07.rar" -> {"a.part", "07", ".rar"}; nullopt for
// a name that does not end in ".part<digits>.rar" (any case).
struct PartName {
  std::string head, digits, tail;
};
std::optional<PartName> SplitPartName(const std::string &path) {
  std::string_view rest(path);
  if (!EndsWithNoCase(rest, ".rar")) return std::nullopt;
  const std::string tail(rest.substr(rest.size() - 4));
  rest.remove_suffix(4);
  size_t digits = 0;
  while (digits < rest.size() && rest[rest.size() - 1 - digits] >= '0' && rest[rest.size() - 1 - digits] <= '9')
    ++digits;
  if (digits == 0 || !EndsWithNoCase(rest.substr(0, rest.size() - digits), ".part")) return std::nullopt;
  return PartName{std::string(rest.substr(0, rest.size() - digits)), std::string(rest.substr(rest.size() - digits)), tail};
}

// The volumes of the set that path starts, path first:
// "a.part1.rar" -> a.part1.rar, a.part2.rar, ... while they exist (the digits keep their width);
// "a.rar" -> a.rar, a.r00, a.r01, ... while they exist; anything else -> itself alone.
std::vector<std::string> RarVolumes(const std::string &path) {
  std::vector<std::string> volumes{path};
  if (auto part = SplitPartName(path)) {
    // Beyond six digits no set exists; the number stays well inside unsigned long.
    if (part->digits.size() > 6) return volumes;
    unsigned long n = std::stoul(part->digits);
    for (unsigned long k = n + 1; k < n + 100000; ++k) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%0*lu", static_cast<int>(part->digits.size()), k);
      std::string next = part->head + buf + part->tail;
      if (!IsFile(next)) break;
      volumes.push_back(next);
    }
  } else if (EndsWithNoCase(path, ".rar")) {
    const std::string head = path.substr(0, path.size() - 3);
    const char letter = path[path.size() - 3];  // 'r' or 'R', as the set was named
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
  const std::string head = zt::codecs::ReadHead(path, 64).value_or("");
  const auto *b = reinterpret_cast<const unsigned char *>(head.data());
  const size_t n = head.size();
  if (n >= 12 && std::memcmp(b, "Rar!\x1a\x07\x00", 7) == 0 && b[9] == 0x73) {
    unsigned flags = b[10] | (b[11] << 8);
    if (!(flags & 0x0001) || (flags & 0x0100)) return false;
    if (auto part = SplitPartName(path)) return part->digits.find_first_not_of('0') == std::string::npos ||
                                                part->digits.substr(part->digits.find_first_not_of('0')) != "1";
    return !EndsWithNoCase(path, ".rar");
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

// The CRC-32 (and BLAKE2sp, where RAR 5 keeps one) of a member's data against its header.
class RarDataCheck final : public zt::kit::DataCheck {
 public:
  explicit RarDataCheck(const RarFile &file) : m_file(file) {
    if (m_file.hasBlake2) blake2sp_init(&m_blake2, 32);
  }
  void update(const void *data, size_t size) override {
    m_crc = zt::codecs::Crc32(m_crc, data, size);
    if (m_file.hasBlake2) blake2sp_update(&m_blake2, static_cast<const uint8_t *>(data), size);
  }
  bool sound(std::string &why) const override {
    if (m_file.hasCrc && m_crc != m_file.crc) {
      why = "CRC error";
      return false;
    }
    if (m_file.hasBlake2) {
      blake2sp_state state = m_blake2;
      std::array<uint8_t, 32> digest{};
      blake2sp_final(&state, digest.data(), digest.size());
      if (digest != m_file.blake2) {
        why = "BLAKE2 hash error";
        return false;
      }
    }
    return true;
  }

 private:
  RarFile m_file;
  uint32_t m_crc = 0;
  blake2sp_state m_blake2{};
};

// What the volumes' own headers say of each member, found by where libarchive read its header.
class RarCatalog {
 public:
  explicit RarCatalog(const std::vector<std::string> &volumes) {
    uint64_t base = 0;
    for (const std::string &v : volumes) {
      for (const RarFile &f : WalkRarVolume(v, base).files) m_files.emplace(f.position, f);
      struct stat st {};
      if (stat(v.c_str(), &st) != 0) break;
      base += static_cast<uint64_t>(st.st_size);
    }
  }
  // The member whose header libarchive has just read, when sizes agree; else null (libarchive's word stands).
  [[nodiscard]] const RarFile *current(struct archive *a, struct archive_entry *entry) const {
    // libarchive counts the first member's header from the start of the file (the signature, the main
    // header, a self-extractor's program before it); every later one from where it starts.
    const la_int64_t position = archive_read_header_position(a);
    auto it = position == 0 ? m_files.begin() : m_files.find(static_cast<uint64_t>(position));
    if (it == m_files.end()) return nullptr;
    if (archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) != it->second.size &&
        it->second.isFile)
      return nullptr;
    return &it->second;
  }

 private:
  std::map<uint64_t, RarFile> m_files;
};

// libarchive turns every byte 0x5C of a RAR 4 name into '/' before it converts the name; the stored bytes
// are converted first here, then split ("\x95\x5C.txt" is 表.txt, not a folder and ".txt").
void RefineName(const RarFile &file, struct archive_entry *entry, zt::kit::MemberInfo &info) {
  if (file.rawName.empty()) return;
  std::string asLibarchive = file.rawName;
  std::replace(asLibarchive.begin(), asLibarchive.end(), '\\', '/');
  const char *given = archive_entry_pathname(entry);
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  };
  if (given == nullptr || trimmed(given) != trimmed(asLibarchive)) return;
  const bool folder = !info.name.empty() && info.name.back() == '/';
  info.name = zt::kit::DecodeMemberName(file.rawName, zt::kit::NameOrigin::Auto, true).name;
  if (folder && (info.name.empty() || info.name.back() != '/')) info.name.push_back('/');
}

zt::kit::ReaderSetup RarSetup(const std::vector<std::string> &volumes) {
  zt::kit::ReaderSetup setup;
  setup.configure = [](struct archive *a) {
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
  };
  setup.dosSeparators = true;
  auto catalog = std::make_shared<RarCatalog>(volumes);
  setup.refine = [catalog](struct archive *a, struct archive_entry *entry, zt::kit::MemberInfo &info) {
    if (const RarFile *file = catalog->current(a, entry)) RefineName(*file, entry, info);
  };
  setup.dataCheck = [catalog](struct archive *a, struct archive_entry *entry) -> std::unique_ptr<zt::kit::DataCheck> {
    const RarFile *file = catalog->current(a, entry);
    if (file == nullptr || !file->isFile || file->split || (!file->hasCrc && !file->hasBlake2)) return nullptr;
    return std::make_unique<RarDataCheck>(*file);
  };
  return setup;
}

}  // namespace

int Unrar(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) noexcept {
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
        int result = zt::kit::ExtractWithLibarchive(RarSetup(volumes), volumes, r.folder, i, o);
        if (result == 0 && !RarVolumeComplete(volumes.back()))
          o.note(zt::kit::Status::Failed, zt::kit::kErrorDamaged, "the archive ends early: members are missing");
        return o.result();
      });
}

uint16_t UnrarGetVersion(void) noexcept { return kVersion; }

int UnrarGetRunning(void) noexcept { return g_busy.runningResult(); }

int UnrarCheckArchive(const char *path, int mode) noexcept {
  return zt::kit::RunCheck(g_busy, path, [mode](const std::string &p) {
    auto interaction = zt::kit::MakeInteraction(0, p, "UnRar");
    if (mode == 0) return zt::kit::CheckWithLibarchive(RarSetup({}), {p}, mode, *interaction);
    if (IsLaterRarVolume(p)) return false;
    auto volumes = RarVolumes(p);
    return zt::kit::CheckWithLibarchive(RarSetup(volumes), volumes, mode, *interaction) &&
           RarVolumeComplete(volumes.back());
  });
}
