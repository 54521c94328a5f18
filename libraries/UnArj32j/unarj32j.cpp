// UnArj32j: unpacks and checks ARJ archives, volume sets (x.arj, x.a01, ...) and ARJ self-extracting
// programs, with our own decoder (libraries/codecs).
//   Unarj(owner, "x -hk -jyc \"/a/b.arj\" \"/out/\"", ...) unpacks b.arj with its folders into /out. The
//   folder named in the command is used; the working directory is never looked at.
//   UnarjCheckArchive(path, 0): an ARJ main header and a readable first member header; any other mode:
//   every member decoded and its CRC-32 checked, garbled (encrypted) members counting as failures.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archivers/archiver_abi.h"
#include "libraries/UnArj32j/arj_volumes.h"
#include "libraries/codecs/arj_archive.h"
#include "libraries/kit/check_pool.h"
#include "libraries/kit/kit.h"
#include "libraries/kit/member_pool.h"
#include "libraries/kit/member_writer.h"

ZT_DECLARE_ARCHIVER(Unarj);

namespace {

namespace kit = zt::kit;
namespace codecs = zt::codecs;
using codecs::ArjHeader;
using codecs::ArjStatus;
using zt::unarj::ArjVolumeSet;
using zt::unarj::WalkError;

constexpr uint16_t kVersion = 100;
constexpr const char *kTitle = "UnArj32j";

kit::BusyFlag g_busy;

// The Unix file type ARJ keeps for links and devices (names, targets in an extended header we don't read).
constexpr uint8_t kArjUnixSpecial = 6;

bool MadeOnUnix(const ArjHeader &h) { return h.hostOs == codecs::kArjHostUnix; }

// Unix hosts keep the permission bits; DOS and Windows keep attributes, of which read-only matters.
uint32_t ModeOf(const ArjHeader &h, bool directory) {
  if (MadeOnUnix(h)) return h.accessMode & 0777u;
  uint32_t mode = directory ? 0755 : 0644;
  if (h.accessMode & 0x01) mode &= ~0222u;
  return mode;
}

std::optional<timespec> TimeOf(const ArjHeader &h) {
  int64_t t = codecs::ArjTimeToUnix(h.hostOs, h.dosTime);
  if (t < 0) return std::nullopt;
  return timespec{static_cast<time_t>(t), 0};
}

// Names are stored with '/' (ARJ turns DOS backslashes into slashes); DOS and Windows makers' names are
// code page 932 unless they are valid UTF-8, and '\' separates folders there as well.
kit::DecodedName NameOf(const ArjHeader &h) {
  return kit::DecodeMemberName(h.name, kit::NameOrigin::Auto, !MadeOnUnix(h));
}

// Progress follows the archive bytes passed (all volumes), not the bytes written.
kit::MemberWriter::Position ArchivePosition(const ArjVolumeSet &set) {
  return [&set](uint64_t) { return set.position(); };
}

// Notes why the walk over the volumes stopped, if it stopped on an error.
void NoteWalkError(const ArjVolumeSet &set, const std::string &archive, kit::Outcome &outcome) {
  switch (set.error()) {
    case WalkError::None:
      return;
    case WalkError::NotArj:
      outcome.note(kit::Status::Fatal, kit::kErrorArchive, archive + ": not an ARJ archive, or unreadable");
      return;
    case WalkError::LaterVolume:
      outcome.note(kit::Status::Fatal, kit::kErrorUnsupported,
                   archive + ": continues an earlier volume of its set; give the first volume");
      return;
    case WalkError::MissingVolume:
      outcome.note(kit::Status::Fatal, kit::kErrorUnsupported, set.errorPath() + ": volume missing or not ARJ");
      return;
    case WalkError::VolumeMismatch:
      outcome.note(kit::Status::Fatal, kit::kErrorDamaged, set.errorPath() + ": does not continue the volume before it");
      return;
    case WalkError::BadHeader:
      outcome.note(kit::Status::Fatal, kit::kErrorDamaged, set.errorPath() + ": damaged header");
      return;
    case WalkError::ReadError:
      outcome.note(kit::Status::Fatal, kit::kErrorArchive, set.errorPath() + ": cannot be read");
      return;
  }
}

// Members that carry no file data of their own, or that we don't write: true when handled here.
bool HandleSpecialMember(const ArjHeader &h, const kit::DecodedName &name, kit::OutputFolder *output,
                         kit::Outcome &outcome) {
  switch (h.fileType) {
    case codecs::kArjBinary:
    case codecs::kArjText:
      return false;
    case codecs::kArjDirectory:
      if (output != nullptr) {
        kit::MemberInfo info;
        info.name = name.name;
        info.kind = kit::MemberKind::Directory;
        info.mode = ModeOf(h, true);
        info.mtime = TimeOf(h);
        output->makeEntry(info);
      }
      return true;
    case codecs::kArjVolumeLabel:
    case codecs::kArjChapterLabel:
    case codecs::kArjCommentHeader:
      return true;
    case kArjUnixSpecial:
      // Links and device files: where a link points is not something an archive may decide here.
      outcome.note(kit::Status::Skipped, kit::kErrorUnsafeMember, name.name + ": link or device file, not extracted");
      return true;
    default:
      outcome.note(kit::Status::Skipped, kit::kErrorUnsupported, name.name + ": unknown kind of member");
      return true;
  }
}

// Garbled members and unknown methods are not decoded at all (that would only give garbage).
bool RefuseUndecodable(const ArjHeader &h, const std::string &name, kit::Outcome &outcome) {
  if (h.garbled()) {
    outcome.note(kit::Status::Skipped, kit::kErrorUnsupported, name + ": garbled (password protected), not extracted");
    return true;
  }
  if (h.method > 4) {
    outcome.note(kit::Status::Skipped, kit::kErrorUnsupported, name + ": unknown method " + std::to_string(h.method));
    return true;
  }
  return false;
}

// A sink over the pool's own (a worker's temporary file, or nothing in a check).
class FunctionSink final : public codecs::ByteSink {
 public:
  explicit FunctionSink(const std::function<bool(const void *, size_t)> &sink) : m_sink(sink) {}
  bool write(const uint8_t *data, size_t n) override { return m_sink(data, n); }

 private:
  const std::function<bool(const void *, size_t)> &m_sink;
};

// A member that lies whole in one volume, decoded by whichever thread runs it (every member's data stands
// alone, and the volume is read by position only); *status tells the member's turn how it went.
kit::MemberDecode DecodeAnywhere(std::shared_ptr<codecs::FileSource> volume, const ArjHeader &member,
                                 std::shared_ptr<ArjStatus> status) {
  return [volume = std::move(volume), member, status](const std::function<bool(const void *, size_t)> &sink,
                                                       std::string &) {
    FunctionSink out(sink);
    *status = codecs::ArjArchive::ArjExtract(*volume, member, out);
    if (*status == ArjStatus::Ok) return kit::DecodeEnd::Whole;
    return *status == ArjStatus::WriteError ? kit::DecodeEnd::OutputFailed : kit::DecodeEnd::Other;
  };
}

int Extract(const kit::ExtractRequest &request, kit::Interaction &interaction, kit::Outcome &outcome) {
  const std::string &archive = request.archive;
  ArjVolumeSet set(archive);
  if (set.open() != WalkError::None) {
    NoteWalkError(set, archive, outcome);
    return outcome.result();
  }
  kit::OutputFolder output(request.folder, interaction, outcome);
  if (!output.open()) return outcome.result();

  // The headers are read here; members that lie whole in one volume are decoded and written by the pool's
  // workers side by side, a member continued into the next volume here (the walk follows it). Everything said
  // about a member waits for its turn, in member order.
  kit::MemberPool pool(output, interaction, outcome, set.totalBytes());
  ArjHeader member;
  while (set.next(member)) {
    kit::DecodedName decoded = NameOf(member);
    if (decoded.escaped) {
      pool.atTurn([&outcome, name = decoded.name] {
        outcome.note(kit::Status::Warning, 0, name + ": name kept with %XX escapes");
      });
    }
    if (!pool.progress(decoded.name, set.position())) break;  // the cancel is noted
    const bool plain = (member.fileType == codecs::kArjBinary || member.fileType == codecs::kArjText) &&
                       !member.garbled() && member.method <= 4;
    if (!plain) {
      if (member.fileType == codecs::kArjDirectory) {
        kit::MemberInfo info;
        info.name = decoded.name;
        info.kind = kit::MemberKind::Directory;
        info.mode = ModeOf(member, true);
        info.mtime = TimeOf(member);
        pool.entry(info);
      } else {
        pool.atTurn([&outcome, member, decoded] {
          if (!HandleSpecialMember(member, decoded, nullptr, outcome)) (void)RefuseUndecodable(member, decoded.name, outcome);
        });
      }
      if (outcome.stopped() || !set.skip(member)) break;
      continue;
    }
    kit::MemberInfo info;
    info.name = decoded.name;
    info.kind = kit::MemberKind::File;
    info.mode = ModeOf(member, false);
    info.mtime = TimeOf(member);
    info.atime = info.mtime;
    // Set by the decoding, read at the member's turn.
    auto st = std::make_shared<ArjStatus>(ArjStatus::Ok);
    auto walkSound = std::make_shared<bool>(true);
    auto damage = [&outcome, st, walkSound, name = decoded.name] {
      if (*st == ArjStatus::ReadError)
        outcome.note(kit::Status::Fatal, kit::kErrorArchive, name + ": the archive cannot be read");
      else if (*walkSound)
        outcome.note(kit::Status::Failed, kit::kErrorDamaged, name + (*st == ArjStatus::CrcMismatch ? ": CRC error" : ": damaged data"));
    };
    if (!member.continuesInNext()) {
      // A read error ends the call at this member's turn, as it would one member after another.
      kit::PoolFile file;
      file.info = std::move(info);
      file.decode = DecodeAnywhere(set.volume(), member, st);
      file.damaged = [damage](const std::string &) { damage(); };
      file.position = set.position();
      pool.file(std::move(file));
      if (outcome.stopped()) break;
      continue;
    }
    const kit::MemberOutcome finished = kit::ExtractMemberPooled(
        pool, output, info, member.originalSize, interaction, set.totalBytes(), ArchivePosition(set),
        [&](kit::MemberWriter &writer) {
          *st = set.decode(member, writer);
          *walkSound = set.error() == WalkError::None;
          return *st == ArjStatus::Ok ? kit::DecodeEnd::Whole : kit::DecodeEnd::Other;
        },
        damage, outcome);
    if (finished == kit::MemberOutcome::Stop) break;
    if (finished == kit::MemberOutcome::Done) continue;
    if (finished == kit::MemberOutcome::NotStarted) {
      if (!set.skip(member)) break;  // refused or kept; the reason is in the outcome
      continue;
    }
    if (*st == ArjStatus::ReadError) break;
  }
  // Why the walk stopped is said after the members before it, unless one of them ended the call.
  if (!outcome.stopped()) pool.atTurn([&] { NoteWalkError(set, archive, outcome); });
  (void)pool.finish();
  output.finish();
  return outcome.result();
}

// Decodes every member (every volume) into nothing; true when all of it decodes and every CRC-32 matches.
// Members that lie whole in one volume are decoded side by side.
bool Verify(const std::string &path) {
  ArjVolumeSet set(path);
  if (set.open() != WalkError::None) return false;
  auto interaction = kit::MakeInteraction(0, path, kTitle);
  kit::Outcome outcome;
  kit::CheckPool pool(*interaction, set.totalBytes());
  ArjHeader member;
  while (set.next(member)) {
    kit::DecodedName decoded = NameOf(member);
    if (HandleSpecialMember(member, decoded, nullptr, outcome)) {
      if (!set.skip(member)) return false;
      continue;
    }
    if (RefuseUndecodable(member, decoded.name, outcome)) return false;
    if (!member.continuesInNext()) {
      auto st = std::make_shared<ArjStatus>(ArjStatus::Ok);
      if (!pool.add(decoded.name, DecodeAnywhere(set.volume(), member, st), set.position())) return false;
      continue;
    }
    if (!pool.progress(decoded.name, set.position())) return false;
    kit::MemberWriter writer(*interaction, decoded.name, set.totalBytes(), ArchivePosition(set), nullptr);
    if (set.decode(member, writer) != ArjStatus::Ok) return false;
  }
  return pool.finish() && set.error() == WalkError::None;
}

// Mode 0: a main header (at the start or after a self-extractor's stub) followed by a readable header.
bool LooksLikeArj(const std::string &path) {
  codecs::FileSource source;
  if (!source.open(path)) return false;
  codecs::ArjArchive archive(source);
  if (archive.open() != ArjStatus::Ok) return false;
  ArjHeader first;
  ArjStatus st = archive.next(first);
  return st == ArjStatus::Ok || st == ArjStatus::End;
}

// The program's extraction command: "x" with any of the switches -hk and -jyc.
bool IsArjExtraction(const kit::CommandText &command) {
  if (command.command != "x") return false;
  for (const std::string &s : command.switches)
    if (s != "-hk" && s != "-jyc") return false;
  return true;
}

}  // namespace

int Unarj(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) noexcept {
  return kit::RunExtractCommand(g_busy, ownerWindow, commandLine, output, outputSize, kTitle, IsArjExtraction, Extract);
}

uint16_t UnarjGetVersion(void) noexcept { return kVersion; }

int UnarjGetRunning(void) noexcept { return g_busy.runningResult(); }

int UnarjCheckArchive(const char *path, int mode) noexcept {
  return kit::RunCheck(g_busy, path, [mode](const std::string &file) {
    return mode == 0 ? LooksLikeArj(file) : Verify(file);
  });
}
