// Joining the pieces of a set ("-c"), from any one of them, into the original file.
#include "libraries/Jack32/jack_join.h"

#include <cstring>
#include <memory>
#include <vector>

#include "libraries/codecs/crc32.h"
#include "libraries/codecs/file_stream.h"
#include "libraries/codecs/jack_piece.h"
#include "libraries/Jack32/copy_with_crc.h"
#include "libraries/Jack32/piece_set_writer.h"
#include "libraries/kit/member_names.h"

namespace zt::jack {

namespace codecs = zt::codecs;

namespace {

struct PieceFile {
  std::string path;
  codecs::JackPieceHeader header;
};

// Why a piece cannot be used; true when it can.
bool ReadPiece(const std::string &path, codecs::JackPieceHeader &header, kit::Outcome &outcome) {
  codecs::FileSource source;
  if (!source.open(path)) {
    outcome.note(kit::Status::Fatal, kit::kErrorUnsupported, path + ": piece missing");
    return false;
  }
  switch (codecs::JackReadHeader(source, header)) {
    case codecs::JackStatus::Ok:
      return true;
    case codecs::JackStatus::NotJack:
      outcome.note(kit::Status::Fatal, kit::kErrorArchive, path + ": not a piece");
      return false;
    case codecs::JackStatus::BadHeader:
      outcome.note(kit::Status::Fatal, kit::kErrorDamaged, path + ": damaged piece header");
      return false;
    case codecs::JackStatus::ReadError:
      outcome.note(kit::Status::Fatal, kit::kErrorArchive, path + ": cannot be read");
      return false;
  }
  return false;
}

bool SameSet(const codecs::JackPieceHeader &a, const codecs::JackPieceHeader &b) {
  return a.count == b.count && a.originalSize == b.originalSize && a.originalCrc == b.originalCrc && a.name == b.name;
}

// Every piece of the set, in order, with headers that fit together; empty (noted) when one is missing,
// damaged or belongs to another file.
std::vector<PieceFile> FindSet(const std::string &piece, kit::Outcome &outcome) {
  codecs::JackPieceHeader given;
  if (!ReadPiece(piece, given, outcome)) return {};
  if (given.count == 1) return {PieceFile{piece, given}};

  size_t slash = piece.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : piece.substr(0, slash + 1);
  auto parts = codecs::JackSplitPieceName(slash == std::string::npos ? piece : piece.substr(slash + 1));
  if (!parts) {
    outcome.note(kit::Status::Fatal, kit::kErrorUnsupported,
                 piece + ": its name does not end in a piece number, so the other pieces cannot be found");
    return {};
  }
  std::vector<PieceFile> set;
  set.reserve(given.count);
  uint64_t offset = 0;
  for (uint32_t i = 1; i <= given.count; ++i) {
    PieceFile f;
    f.path = dir + codecs::JackPieceName(parts->base, i, parts->width);
    if (!ReadPiece(f.path, f.header, outcome)) return {};
    if (!SameSet(f.header, given) || f.header.number != i || f.header.payloadOffset != offset) {
      outcome.note(kit::Status::Fatal, kit::kErrorDamaged, f.path + ": does not belong to this set");
      return {};
    }
    offset += f.header.payloadSize;
    set.push_back(std::move(f));
  }
  if (offset != given.originalSize) {
    outcome.note(kit::Status::Fatal, kit::kErrorDamaged, piece + ": the pieces do not add up to the whole file");
    return {};
  }
  return set;
}

}  // namespace

void Join(const std::string &piece, const std::string &folder, kit::Interaction &interaction, kit::Outcome &outcome) {
  std::vector<PieceFile> set = FindSet(piece, outcome);
  if (set.empty()) return;
  const codecs::JackPieceHeader &first = set.front().header;

  // The name comes from the pieces and is a plain file name (JackReadHeader refuses anything else); control
  // characters in it are written as %XX, as for every member name. The kit's MemberFile would do for the
  // temporary name and the question, but it hides its descriptor, and the kernel copy below is what keeps
  // joining as fast as cat.
  const std::string name = kit::DecodeMemberName(first.name, kit::NameOrigin::Utf8).name;
  PieceSetWriter writer(interaction, outcome);
  if (!writer.openFolder(folder, true) || !writer.mayWrite({name}, false) || !writer.begin(name, 0666)) return;

  uint32_t whole = 0;
  uint64_t done = 0;
  for (const PieceFile &p : set) {
    codecs::FileSource source;
    if (!source.open(p.path) || source.size() != p.header.headerSize() + p.header.payloadSize) {
      outcome.note(kit::Status::Fatal, kit::kErrorDamaged, p.path + ": changed while joining");
      return;
    }
    CopyRequest copy;
    copy.source = source.fd();
    copy.offset = p.header.headerSize();
    copy.length = p.header.payloadSize;
    const uint64_t base = done;
    copy.progress = [&](uint64_t n) { return interaction.progress(p.path, base + n, first.originalSize); };
    uint32_t crc = 0;
    if (!writer.copyIn(copy, &crc, p.path + ": cannot be read")) return;
    if (crc != p.header.payloadCrc) {
      outcome.note(kit::Status::Fatal, kit::kErrorDamaged, p.path + ": damaged (CRC error)");
      return;
    }
    done += p.header.payloadSize;
    whole = codecs::Crc32Combine(whole, crc, p.header.payloadSize);
  }
  if (whole != first.originalCrc) {
    outcome.note(kit::Status::Fatal, kit::kErrorDamaged, name + ": the joined file fails its CRC");
    return;
  }
  if (!writer.commit()) return;
  outcome.info(folder + "/" + name + " joined from " + std::to_string(set.size()) + " piece(s)");
}

}  // namespace zt::jack
