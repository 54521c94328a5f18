// Cab32: unpacks and checks Microsoft cabinets (one file or a set spread over several, or a self-extracting
// program with a cabinet after it), through libmspack.
//   Cab(owner, "-x \"/a/b.cab\" \"/out/\"", ...) unpacks b.cab (and the cabinets that follow it) into /out.
//   Cab(owner, "-f -w \"/a/b.cab\"", ...) makes the self-extracting program /a/b.exe (libraries/sfx).
//   CabCheckArchive(path, 0): is it a cabinet (headers only); any other mode: decode every member, with the
//   data-block checksums the cabinet carries, and answer 0 on any damage.
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archivers/archiver_abi.h"
#include "libraries/Cab32/cab_pack.h"
#include "libraries/Cab32/cabinet_set.h"
#include "libraries/kit/kit.h"
#include "libraries/kit/library_entry.h"
#include "libraries/kit/member_pool.h"
#include "libraries/kit/member_writer.h"
#include "libraries/sfx/sfx_maker.h"

ZT_DECLARE_ARCHIVER(Cab);

namespace {

using zt::cab::CabinetSet;
using zt::cab::CabMember;
using zt::cab::DecodeResult;
using zt::cab::OpenResult;
namespace kit = zt::kit;

constexpr uint16_t kVersion = 100;
constexpr const char *kTitle = "Cab32";

kit::BusyFlag g_busy;

// DOS attributes -> ordinary permissions: read-only drops the write bits, the executable attribute some
// packers set adds the execute bits.
uint32_t ModeOf(int attributes) {
  uint32_t mode = (attributes & 0x40) ? 0755 : 0644;
  if (attributes & 0x01) mode &= ~0222u;
  return mode;
}

// The member's time as DOS keeps it (local time, two-second steps); nullopt for a date that is not one.
std::optional<timespec> TimeOf(const CabMember &m) {
  if (m.month < 1 || m.month > 12 || m.day < 1 || m.day > 31 || m.hour < 0 || m.hour > 23 || m.minute < 0 ||
      m.minute > 59 || m.second < 0 || m.second > 61 || m.year < 1970)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = m.year - 1900;
  tm.tm_mon = m.month - 1;
  tm.tm_mday = m.day;
  tm.tm_hour = m.hour;
  tm.tm_min = m.minute;
  tm.tm_sec = m.second;
  tm.tm_isdst = -1;
  time_t t = std::mktime(&tm);
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  return timespec{t, 0};
}

kit::DecodedName NameOf(const CabMember &member) {
  return kit::DecodeMemberName(member.rawName, member.utf8Name ? kit::NameOrigin::Utf8 : kit::NameOrigin::Auto,
                               true);
}

// Notes why a set or a cabinet cannot be opened; true when it can.
bool NoteOpen(OpenResult result, const std::string &archive, kit::Outcome &outcome) {
  switch (result) {
    case OpenResult::Ok:
      return true;
    case OpenResult::NotCabinet:
      outcome.note(kit::Status::Fatal, kit::kErrorArchive, archive + ": not a cabinet, or a damaged header");
      return false;
    case OpenResult::Unreadable:
      outcome.note(kit::Status::Fatal, kit::kErrorArchive, archive + ": cannot be read");
      return false;
    case OpenResult::LaterPart:
      outcome.note(kit::Status::Fatal, kit::kErrorUnsupported,
                   archive + ": continues an earlier cabinet of its set; give the first cabinet");
      return false;
    case OpenResult::MissingPart:
      outcome.note(kit::Status::Fatal, kit::kErrorUnsupported,
                   archive + ": a cabinet of its set is missing beside it, or does not belong to it");
      return false;
  }
  return false;
}

int Extract(const kit::ExtractRequest &request, kit::Interaction &interaction, kit::Outcome &outcome) {
  const std::string &archive = request.archive;
  CabinetSet set;
  if (!NoteOpen(set.open(archive, true), archive, outcome)) return outcome.result();
  kit::OutputFolder output(request.folder, interaction, outcome);
  if (!output.open()) return outcome.result();

  uint64_t done = 0;
  int damagedFolder = -1;
  // The folders decode here, one stream each; the pool writes the members side by side and says everything
  // about them in member order.
  kit::MemberPool pool(output, interaction, outcome, set.totalBytes());
  auto say = [&pool, &outcome](kit::Status status, int code, std::string text) {
    pool.atTurn([&outcome, status, code, text = std::move(text)] { outcome.note(status, code, text); });
  };
  for (const CabMember &member : set.members()) {
    kit::DecodedName decoded = NameOf(member);
    if (decoded.escaped) say(kit::Status::Warning, 0, decoded.name + ": name kept with %XX escapes");
    // After damage the folder's decoder state is unknown: what follows in that folder is not trusted.
    if (member.folderIndex == damagedFolder) {
      say(kit::Status::Failed, kit::kErrorDamaged, decoded.name + ": not unpacked, it follows damaged data");
      continue;
    }
    if (!pool.progress(decoded.name, done)) break;  // the cancel is noted
    kit::MemberInfo info;
    info.name = decoded.name;
    info.kind = kit::MemberKind::File;
    info.mode = ModeOf(member.attributes);
    info.mtime = TimeOf(member);
    info.atime = info.mtime;
    // Set by the decoding here, read at the member's turn.
    auto result = std::make_shared<DecodeResult>(DecodeResult::Ok);
    std::function<void()> damage = [&outcome, result, name = decoded.name] {
      if (*result == DecodeResult::Unsupported)
        outcome.note(kit::Status::Skipped, kit::kErrorUnsupported, name + ": unknown compression method");
      else
        outcome.note(kit::Status::Failed, kit::kErrorDamaged,
                     name + (*result == DecodeResult::Truncated ? ": the cabinet ends early" : ": damaged data"));
    };
    const kit::MemberOutcome finished = kit::ExtractMemberPooled(
        pool, output, info, member.length, interaction, set.totalBytes(),
        [done](uint64_t written) { return done + written; },
        [&](kit::MemberWriter &writer) {
          *result = set.decode(member, writer);
          if (*result == DecodeResult::Ok && writer.written() == member.length) return kit::DecodeEnd::Whole;
          return *result == DecodeResult::SinkFailed ? kit::DecodeEnd::OutputFailed : kit::DecodeEnd::Other;
        },
        damage, outcome);
    done += member.length;
    if (finished == kit::MemberOutcome::Stop) break;
    if (finished != kit::MemberOutcome::NotWhole) continue;  // whole, or refused or kept (noted)
    if (*result != DecodeResult::Unsupported) damagedFolder = member.folderIndex;
  }
  (void)pool.finish();
  output.finish();
  return outcome.result();
}

// Decodes every member of the set into nothing; true when all of it decodes and every checksum matches.
bool Verify(const std::string &path) {
  CabinetSet set;
  if (set.open(path, true) != OpenResult::Ok) return false;
  auto interaction = kit::MakeInteraction(0, path, kTitle);
  uint64_t done = 0;
  for (const CabMember &member : set.members()) {
    std::string name = NameOf(member).name;
    kit::MemberWriter writer(*interaction, name, set.totalBytes(), [done](uint64_t written) { return done + written; },
                             nullptr);
    if (set.decode(member, writer) != DecodeResult::Ok || writer.written() != member.length) return false;
    done += writer.written();
  }
  return true;
}

}  // namespace

int Cab(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) noexcept {
  // The commands are told apart by their leading switches; "-x" and anything unknown go to extraction,
  // which refuses what it does not take.
  if (zt::sfx::IsCabSelfExtractCommand(commandLine))
    return zt::sfx::RunCabSelfExtract(g_busy, ownerWindow, commandLine, output, outputSize);
  if (zt::cab::IsPackSwitches(kit::LeadingSwitches(commandLine)))
    return zt::cab::PackCommand(g_busy, ownerWindow, commandLine, output, outputSize);
  return kit::RunExtractCommand(g_busy, ownerWindow, commandLine, output, outputSize, kTitle, kit::IsDashXExtraction,
                                Extract);
}

uint16_t CabGetVersion(void) noexcept { return kVersion; }

int CabGetRunning(void) noexcept { return g_busy.runningResult(); }

int CabCheckArchive(const char *path, int mode) noexcept {
  return kit::RunCheck(g_busy, path, [mode](const std::string &file) {
    if (mode == 0) {
      CabinetSet set;
      return set.open(file, false) == OpenResult::Ok;
    }
    return Verify(file);
  });
}
