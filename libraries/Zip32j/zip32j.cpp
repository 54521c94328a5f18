// Zip32j: packs the response file's items into a new ZIP archive.
//   Zip(owner, "-r \"/o/~zt.tmp\" \"@/p/zemtropa.tmp\"", ...) packs the items (and everything below the
//   folders among them) into /o/~zt.tmp, deflate level 6, names as Japanese Windows reads them (see
//   codecs/zip_format.h and this folder's README.md).
// Files up to 1 MiB are deflated whole, bigger ones in 1 MiB parts of one deflate stream, all on every
// processor; the archive is written in order from the calling thread.
#include <memory>
#include <string>
#include <vector>

#include "archivers/archiver_abi.h"
#include "libraries/codecs/crc32.h"
#include "libraries/codecs/ordered_pool.h"
#include "libraries/codecs/parallel_compress.h"
#include "libraries/codecs/zip_format.h"
#include "libraries/kit/pack_command.h"
#include "libraries/kit/pack_output.h"

ZT_DECLARE_ARCHIVER_NO_CHECK(Zip);

namespace {

namespace kit = zt::kit;
namespace codecs = zt::codecs;
namespace zip = zt::codecs::zip;

constexpr uint16_t kVersion = 100;
constexpr int kLevel = 6;
constexpr size_t kPart = 1u << 20;

kit::BusyFlag g_busy;

// What a worker hands back: one member whole, or one part of a member's data.
struct Piece {
  size_t member = 0;
  bool first = true, last = true;
  codecs::CompressedPiece data;
};

class ZipPacker {
 public:
  ZipPacker(const kit::PackRequest &request, kit::NewArchiveFile &file, kit::PackProgress &progress,
            kit::Outcome &outcome)
      : m_request(request), m_file(file), m_progress(progress), m_outcome(outcome) {}

  bool run() {
    m_members.reserve(m_request.entries.size());
    for (const kit::PackEntry &e : m_request.entries)
      if (!add(e)) return false;
    if (!m_pool.drain(consumer(), tick())) return false;
    const uint64_t directoryOffset = m_file.size();
    if (!m_file.write(m_directory.data(), m_directory.size())) return false;
    auto end = zip::EndRecords(m_members.size(), directoryOffset, m_directory.size());
    return m_file.write(end.data(), end.size());
  }

 private:
  codecs::OrderedPool<Piece>::Consume consumer() {
    return [this](Piece &p) { return write(p); };
  }
  codecs::OrderedPool<Piece>::Tick tick() {
    return [this] { return m_progress.poll(); };
  }
  bool submit(codecs::OrderedPool<Piece>::Job job) { return m_pool.submit(std::move(job), consumer(), tick()); }

  bool add(const kit::PackEntry &e) {
    const size_t index = m_members.size();
    zip::Member m;
    uint32_t type = e.kind == kit::PackKind::Folder ? S_IFDIR : e.kind == kit::PackKind::Symlink ? S_IFLNK : S_IFREG;
    m.name = zip::ZipNameFor(e.kind == kit::PackKind::Folder ? e.name + "/" : e.name);
    m.mtime = e.mtime.tv_sec;
    m.externalAttributes = zip::ExternalAttributes(type | e.mode);
    m.size = e.kind == kit::PackKind::File ? e.size : e.linkTarget.size();
    m.zip64Local = zip::NeedsZip64Local(m.size);
    m_members.push_back(std::move(m));
    if (!m_progress.advance(e.name, 0)) return false;
    if (e.kind != kit::PackKind::File) {
      // A folder has no data; a link's data is its target text, stored.
      std::string target = e.linkTarget;
      return submit([index, target] {
        Piece p;
        p.member = index;
        p.data.stored = true;
        p.data.bytes.assign(target.begin(), target.end());
        p.data.inputSize = target.size();
        p.data.crc = codecs::Crc32(0, target.data(), target.size());
        return p;
      });
    }
    kit::PackFile file;
    if (!file.open(m_request.source, e, m_outcome)) return false;
    if (e.size <= kPart) {
      auto bytes = std::make_shared<std::vector<uint8_t>>(e.size);
      if (!file.readExactly(bytes->data(), bytes->size()) || !m_progress.advance(e.name, e.size)) return false;
      return submit([index, bytes] {
        Piece p;
        p.member = index;
        p.data = codecs::DeflateWhole(std::move(*bytes), kLevel);
        return p;
      });
    }
    std::shared_ptr<std::vector<uint8_t>> previous;
    while (file.left() > 0) {
      auto part = std::make_shared<std::vector<uint8_t>>(std::min<uint64_t>(kPart, file.left()));
      if (!file.readExactly(part->data(), part->size()) || !m_progress.advance(e.name, part->size())) return false;
      const bool first = !previous, last = file.left() == 0;
      bool ok = submit([index, part, previous, first, last] {
        Piece p;
        p.member = index;
        p.first = first;
        p.last = last;
        const uint8_t *history = previous ? previous->data() : nullptr;
        size_t historySize = previous ? previous->size() : 0;
        p.data = codecs::DeflatePart(history, historySize, part->data(), part->size(), last, kLevel);
        return p;
      });
      if (!ok) return false;
      previous = std::move(part);
    }
    return true;
  }

  // On the calling thread, in the members' order.
  bool write(Piece &p) {
    zip::Member &m = m_members[p.member];
    if (p.first) {
      m.localOffset = m_file.size();
      m.method = p.data.stored && p.last ? zip::kStored : zip::kDeflated;
      m.crc = p.data.crc;
      m.compressedSize = p.last ? p.data.bytes.size() : 0;
      auto header = zip::LocalHeader(m);
      if (!m_file.write(header.data(), header.size())) return false;
      if (p.last) m.compressedSize = 0;
    } else {
      m.crc = codecs::Crc32Combine(m.crc, p.data.crc, p.data.inputSize);
    }
    m.compressedSize += p.data.bytes.size();
    if (!m_file.write(p.data.bytes.data(), p.data.bytes.size())) return false;
    if (!p.last) return true;
    if (!p.first) {
      for (const zip::Patch &patch : zip::LocalSizesPatch(m))
        if (!m_file.writeAt(m.localOffset + patch.offset, patch.bytes.data(), patch.bytes.size())) return false;
    }
    zip::AppendCentralHeader(m_directory, m);
    return true;
  }

  const kit::PackRequest &m_request;
  kit::NewArchiveFile &m_file;
  kit::PackProgress &m_progress;
  kit::Outcome &m_outcome;
  std::vector<zip::Member> m_members;
  std::vector<uint8_t> m_directory;
  codecs::OrderedPool<Piece> m_pool;
};

void Pack(const kit::PackRequest &request, kit::Interaction &interaction, kit::Outcome &outcome) {
  kit::NewArchiveFile file;
  if (!file.create(request.archive, outcome)) return;
  kit::PackProgress progress(interaction, outcome, request.fileBytes);
  ZipPacker packer(request, file, progress, outcome);
  if (packer.run()) (void)file.commit();
}

}  // namespace

int Zip(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) noexcept {
  return kit::RunPackCommand(
      g_busy, ownerWindow, commandLine, output, outputSize, "Zip32j", kit::PackWalkOptions{},
      [](const std::vector<std::string> &switches) { return switches == std::vector<std::string>{"-r"}; }, Pack);
}

uint16_t ZipGetVersion(void) noexcept { return kVersion; }

int ZipGetRunning(void) noexcept { return g_busy.runningResult(); }
