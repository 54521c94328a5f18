// Cutting a file into pieces ("-r -m0 -v:SIZE") and, with "-m1", a joiner script beside them.
#include "libraries/Jack32/jack_split.h"

#include <cstring>
#include <memory>
#include <vector>

#include "libraries/Jack32/copy_with_crc.h"
#include "libraries/Jack32/joiner_script.h"
#include "libraries/Jack32/piece_set_writer.h"
#include "libraries/codecs/crc32.h"
#include "libraries/codecs/file_stream.h"
#include "libraries/codecs/jack_piece.h"

namespace zt::jack {

namespace codecs = zt::codecs;

std::optional<uint64_t> ParsePieceKilobytes(std::string_view text) {
  constexpr uint64_t kMax = 4ull * 1024 * 1024;
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v == 0 || v > kMax) return std::nullopt;
  return v;
}

namespace {
std::string FileNameOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

void Split(const SplitRequest &request, kit::Interaction &interaction, kit::Outcome &outcome) {
  codecs::FileSource source;
  if (!source.open(request.file)) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, request.file + ": not a readable file");
    return;
  }
  const std::string name = FileNameOf(request.file);
  if (!codecs::JackIsPlainName(name)) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, request.file + ": the file name is not UTF-8");
    return;
  }
  const uint64_t size = source.size();
  auto plan = codecs::JackMakePlan(size, name.size(), request.pieceBytes);
  if (!plan) {
    outcome.note(kit::Status::Fatal, kit::kErrorCommand, "the piece size cannot hold a piece of this file");
    return;
  }
  const int width = codecs::JackNumberWidth(plan->count);
  std::vector<std::string> names;
  names.reserve(plan->count + 1);
  for (uint32_t i = 1; i <= plan->count; ++i) names.push_back(codecs::JackPieceName(name, i, width));
  if (request.joiner) names.push_back(JoinerScriptName(name));

  PieceSetWriter writer(interaction, outcome);
  if (!writer.openFolder(request.folder) || !writer.mayWrite(names)) return;

  codecs::JackPieceHeader header;
  header.count = plan->count;
  header.originalSize = size;
  header.name = name;
  header.paddedSize = plan->headerSize;
  const size_t headerSize = header.headerSize();

  JoinerInput joiner;
  joiner.originalName = name;
  joiner.headerSize = headerSize;

  // Only the payload CRCs are kept for the final headers: everything else follows from the plan.
  std::vector<uint32_t> payloadCrcs;
  payloadCrcs.reserve(plan->count);
  uint32_t wholeCrc = 0;
  uint64_t offset = 0;
  for (uint32_t i = 1; i <= plan->count; ++i) {
    header.number = i;
    header.payloadOffset = offset;
    header.payloadSize = std::min<uint64_t>(plan->payloadPerPiece, size - offset);
    // The CRC fields are filled in below, once they are known.
    header.payloadCrc = 0;
    std::vector<uint8_t> bytes = codecs::JackEncodeHeader(header);
    if (!writer.begin(names[i - 1], 0666) || !writer.write(bytes.data(), bytes.size())) return;
    codecs::PosixCksum cksum;
    CopyRequest copy;
    copy.source = source.fd();
    copy.offset = offset;
    copy.length = header.payloadSize;
    if (request.joiner) {
      copy.alsoSee = [&](const uint8_t *data, size_t n) { cksum.update(data, n); };
    }
    const std::string &pieceName = names[i - 1];
    const uint64_t base = offset;
    copy.progress = [&](uint64_t done) { return interaction.progress(pieceName, base + done, size); };
    uint32_t crc = 0;
    if (!writer.copyIn(copy, &crc, request.file + ": cannot be read (changed meanwhile?)")) return;
    offset += header.payloadSize;
    wholeCrc = codecs::Crc32Combine(wholeCrc, crc, header.payloadSize);
    payloadCrcs.push_back(crc);
    if (request.joiner) joiner.pieces.push_back(PieceCheck{names[i - 1], cksum.value(), header.payloadSize});
    if (!writer.close()) return;
  }
  if (source.size() != size || offset != size) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, request.file + ": changed while it was being cut");
    return;
  }
  header.originalCrc = wholeCrc;
  for (uint32_t i = 0; i < plan->count; ++i) {
    header.number = i + 1;
    header.payloadOffset = i * plan->payloadPerPiece;
    header.payloadSize = std::min<uint64_t>(plan->payloadPerPiece, size - header.payloadOffset);
    header.payloadCrc = payloadCrcs[i];
    std::vector<uint8_t> bytes = codecs::JackEncodeHeader(header);
    if (!writer.patch(i, 0, bytes.data(), bytes.size())) return;
  }
  if (request.joiner) {
    joiner.wholeSize = size;
    std::string script = MakeJoinerScript(joiner);
    if (!writer.begin(names.back(), 0777) || !writer.write(script.data(), script.size()) || !writer.close()) return;
  }
  if (!writer.commit()) return;
  outcome.info(std::to_string(plan->count) + " piece(s) written");
}

}  // namespace zt::jack
