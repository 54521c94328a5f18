// Zip32j: packs the response file's items into a new ZIP archive.
//   Zip(owner, "-r \"/o/~zt.tmp\" \"@/p/zemtropa.tmp\"", ...) packs the items (and everything below the
//   folders among them) into /o/~zt.tmp, deflate level 6, names as Japanese Windows reads them (see
//   codecs/zip_format.h and this folder's README.md).
// Files up to 1 MiB are deflated whole, bigger ones in 1 MiB parts of one deflate stream, all on every
// processor; the archive is written in order from the calling thread.
#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>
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

// What a worker hands back: members whole, or one part of a member's data.
struct Piece {
  size_t member = 0;
  bool first = true, last = true;
  codecs::CompressedPiece data;
};
using Pieces = std::vector<Piece>;

// Small members travel to the workers in batches: one job per member would cost more in hand-overs than
// a small file takes to deflate.
struct Small {
  size_t member;
  bool file;  // deflated (or stored when that is not smaller); otherwise stored as it is
  std::vector<uint8_t> bytes;
};
constexpr size_t kBatchBytes = 1u << 20;
constexpr size_t kBatchMembers = 512;

// The central directory grows with the number of members; past 16 MiB it waits in an unnamed temporary
// file, so memory stays bounded however many members there are.
class Directory {
 public:
  ~Directory() {
    if (m_spill) std::fclose(m_spill);
  }
  void append(const zip::Member &m) {
    zip::AppendCentralHeader(m_bytes, m);
    if (m_bytes.size() < (16u << 20)) return;
    if (!m_spill) m_spill = std::tmpfile();
    if (!m_spill || std::fwrite(m_bytes.data(), 1, m_bytes.size(), m_spill) != m_bytes.size())
      throw std::runtime_error("cannot keep the central directory in a temporary file");
    m_spilled += m_bytes.size();
    m_bytes.clear();
  }
  [[nodiscard]] uint64_t size() const { return m_spilled + m_bytes.size(); }
  [[nodiscard]] bool writeTo(kit::NewArchiveFile &file) {
    if (m_spill) {
      if (std::fflush(m_spill) != 0 || std::fseek(m_spill, 0, SEEK_SET) != 0)
        throw std::runtime_error("cannot read the central directory back");
      std::vector<uint8_t> buffer(1u << 20);
      for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), m_spill)) > 0;)
        if (!file.write(buffer.data(), n)) return false;
      if (std::ferror(m_spill)) throw std::runtime_error("cannot read the central directory back");
    }
    return file.write(m_bytes.data(), m_bytes.size());
  }

 private:
  std::vector<uint8_t> m_bytes;
  std::FILE *m_spill = nullptr;
  uint64_t m_spilled = 0;
};

class ZipPacker {
 public:
  ZipPacker(const kit::PackRequest &request, kit::NewArchiveFile &file, kit::PackProgress &progress,
            kit::Outcome &outcome)
      : m_request(request), m_file(file), m_progress(progress), m_outcome(outcome) {}

  bool run() {
    for (const kit::PackEntry &e : m_request.entries)
      if (!add(e)) return false;
    if (!flushBatch() || !m_pool.drain(consumer(), tick())) return false;
    const uint64_t directoryOffset = m_file.size();
    if (!m_directory.writeTo(m_file)) return false;
    auto end = zip::EndRecords(m_count, directoryOffset, m_directory.size());
    return m_file.write(end.data(), end.size());
  }

 private:
  codecs::OrderedPool<Pieces>::Consume consumer() {
    return [this](Pieces &pieces) {
      for (Piece &p : pieces)
        if (!write(p)) return false;
      return true;
    };
  }
  codecs::OrderedPool<Pieces>::Tick tick() {
    return [this] { return m_progress.poll(); };
  }
  bool submit(codecs::OrderedPool<Pieces>::Job job) { return m_pool.submit(std::move(job), consumer(), tick()); }

  bool flushBatch() {
    if (m_batch.empty()) return true;
    auto batch = std::make_shared<std::vector<Small>>(std::move(m_batch));
    m_batch = {};
    m_batchBytes = 0;
    return submit([batch] {
      Pieces pieces;
      pieces.reserve(batch->size());
      for (Small &s : *batch) {
        Piece p;
        p.member = s.member;
        if (s.file) {
          p.data = codecs::DeflateWhole(std::move(s.bytes), kLevel);
        } else {
          p.data.stored = true;
          p.data.inputSize = s.bytes.size();
          p.data.crc = codecs::Crc32(0, s.bytes.data(), s.bytes.size());
          p.data.bytes = std::move(s.bytes);
        }
        pieces.push_back(std::move(p));
      }
      return pieces;
    });
  }

  bool addSmall(size_t index, bool file, std::vector<uint8_t> bytes) {
    m_batchBytes += bytes.size();
    m_batch.push_back({index, file, std::move(bytes)});
    if (m_batchBytes < kBatchBytes && m_batch.size() < kBatchMembers) return true;
    return flushBatch();
  }

  bool add(const kit::PackEntry &e) {
    const size_t index = m_count++;
    zip::Member m;
    uint32_t type = e.kind == kit::PackKind::Folder ? S_IFDIR : e.kind == kit::PackKind::Symlink ? S_IFLNK : S_IFREG;
    m.name = zip::ZipNameFor(e.kind == kit::PackKind::Folder ? e.name + "/" : e.name);
    m.mtime = e.mtime.tv_sec;
    m.externalAttributes = zip::ExternalAttributes(type | e.mode);
    m.size = e.kind == kit::PackKind::File ? e.size : e.linkTarget.size();
    m.zip64Local = zip::NeedsZip64Local(m.size);
    m_members.push_back(std::move(m));
    if (!m_progress.advance(e.name, 0)) return false;
    if (e.kind != kit::PackKind::File)  // a folder has no data; a link's data is its target text, stored
      return addSmall(index, false, std::vector<uint8_t>(e.linkTarget.begin(), e.linkTarget.end()));
    kit::PackFile file;
    if (!file.open(m_request.source, e, m_outcome)) return false;
    if (e.size <= kPart) {
      std::vector<uint8_t> bytes(e.size);
      if (!file.readExactly(bytes.data(), bytes.size()) || !m_progress.advance(e.name, e.size)) return false;
      return addSmall(index, true, std::move(bytes));
    }
    if (!flushBatch()) return false;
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
        return Pieces{std::move(p)};
      });
      if (!ok) return false;
      previous = std::move(part);
    }
    return true;
  }

  // On the calling thread, in the members' order. A member's record is dropped once it is written: the
  // members waiting are only those still with the workers.
  bool write(Piece &p) {
    zip::Member &m = m_members[p.member - m_firstMember];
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
    m_directory.append(m);
    m_members.pop_front();
    ++m_firstMember;
    return true;
  }

  const kit::PackRequest &m_request;
  kit::NewArchiveFile &m_file;
  kit::PackProgress &m_progress;
  kit::Outcome &m_outcome;
  std::deque<zip::Member> m_members;  // from m_firstMember on, not yet written
  size_t m_firstMember = 0;
  uint64_t m_count = 0;
  std::vector<Small> m_batch;
  size_t m_batchBytes = 0;
  Directory m_directory;
  codecs::OrderedPool<Pieces> m_pool;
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
