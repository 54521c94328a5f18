// Hand-written: no well-kept library writes cabinets fast enough (libgcab compresses on one thread and
// takes several times longer than deflate itself); the records follow Microsoft's cabinet format.
#include "libraries/Cab32/cab_pack.h"

#include <sys/stat.h>

#include <memory>
#include <random>

#include "libraries/Cab32/mszip_folder.h"
#include "libraries/codecs/cp932_names.h"
#include "libraries/codecs/le_bytes.h"
#include "libraries/codecs/ordered_pool.h"
#include "libraries/codecs/parallel_compress.h"
#include "libraries/codecs/zip_format.h"
#include "libraries/kit/pack_command.h"
#include "libraries/kit/pack_output.h"

namespace zt::cab {
namespace {

namespace codecs = zt::codecs;

constexpr size_t kBlock = 32768;                            // MSZIP: each block holds 32 KiB, the last less
constexpr size_t kJobBlocks = 32;                           // 1 MiB of a folder per worker job
constexpr uint64_t kFolderLimit = 65535ull * kBlock;        // a folder counts its blocks in 16 bits
constexpr uint64_t kCabinetLimit = 0x7FFFFFFFull;           // readers take the cabinet's size as signed
constexpr size_t kMaxFiles = 65535;
constexpr size_t kMaxName = 255;
constexpr uint16_t kTypeMszip = 1;
constexpr uint16_t kAttrReadOnly = 0x01, kAttrArchive = 0x20, kAttrExecute = 0x40, kAttrUtf8Name = 0x80;
constexpr int kLevel = 6;

struct FileRecord {
  const kit::PackEntry *entry;
  std::string name;  // CP932 or UTF-8, '\' separators
  uint16_t attributes;
  uint16_t folder = 0;
  uint32_t offset = 0;  // in its folder's uncompressed stream
};

struct FolderRecord {
  uint64_t bytes = 0;
  uint32_t dataOffset = 0;
  uint32_t blocks = 0;
};

// The cabinet's names: UTF-8 with the cabinet's UTF-8 attribute for every name that is not ASCII, '/'
// turned into '\\'. Windows' own cabinet code reads the attribute, and so do cabextract, gcab, 7-Zip and
// bsdtar, none of which reads code page 932 names unless told to (gcab and 7-Zip cannot be told). Bytes
// that are not UTF-8 go as they are, without the attribute. `refused` names a member with a backslash of
// its own, which would read as a separator.
struct CabinetNames {
  std::vector<std::pair<std::string, bool>> names;  // bytes, UTF-8 attribute
  std::string refused;
};

CabinetNames NamesFor(const std::vector<const kit::PackEntry *> &files) {
  CabinetNames out;
  for (const kit::PackEntry *e : files) {
    if (e->name.find('\\') != std::string::npos) {
      out.refused = e->name;
      return out;
    }
    std::string bytes = e->name;
    const bool utf8 = !codecs::IsAscii(bytes) && codecs::IsValidUtf8(bytes);
    for (char &c : bytes)
      if (c == '/') c = '\\';
    out.names.emplace_back(std::move(bytes), utf8);
  }
  return out;
}

// A worker's job: its 32 KiB blocks as finished data records (checksum, sizes, "CK" and the deflate stream).
struct Blocks {
  size_t folder = 0;
  uint32_t count = 0;
  std::vector<uint8_t> records;
};

Blocks CompressBlocks(size_t folder, const std::vector<uint8_t> &data) {
  Blocks out;
  out.folder = folder;
  out.records.reserve(data.size() / 2 + 64);
  for (size_t at = 0; at < data.size(); at += kBlock) {
    size_t n = std::min(kBlock, data.size() - at);
    std::vector<uint8_t> body = codecs::DeflateStream(data.data() + at, n, kLevel);
    std::vector<uint8_t> record;
    record.reserve(10 + body.size());
    codecs::PutLe32(record, 0);
    codecs::PutLe16(record, static_cast<uint32_t>(body.size() + 2));
    codecs::PutLe16(record, static_cast<uint32_t>(n));
    record.push_back('C');
    record.push_back('K');
    record.insert(record.end(), body.begin(), body.end());
    uint32_t sum = CabChecksum(record.data() + 4, 4, CabChecksum(record.data() + 8, record.size() - 8, 0));
    record[0] = static_cast<uint8_t>(sum);
    record[1] = static_cast<uint8_t>(sum >> 8);
    record[2] = static_cast<uint8_t>(sum >> 16);
    record[3] = static_cast<uint8_t>(sum >> 24);
    out.records.insert(out.records.end(), record.begin(), record.end());
    ++out.count;
  }
  return out;
}

class CabPacker {
 public:
  CabPacker(const kit::PackRequest &request, kit::NewArchiveFile &file, kit::PackProgress &progress,
            kit::Outcome &outcome)
      : m_request(request), m_file(file), m_progress(progress), m_outcome(outcome) {}

  bool run() {
    if (!plan()) return false;
    std::vector<uint8_t> header = headerBytes();
    // The headers' size is known now; their figures (where each folder's data begins, how many blocks it
    // has) only at the end.
    if (!m_file.write(header.data(), header.size())) return false;
    for (FolderRecord &f : m_folders) f.dataOffset = static_cast<uint32_t>(header.size());  // until data comes
    auto buffer = std::make_shared<std::vector<uint8_t>>();
    buffer->reserve(kJobBlocks * kBlock);
    size_t folder = 0;
    for (const FileRecord &r : m_files) {
      if (r.folder != folder) {
        if (!submit(folder, buffer)) return false;
        folder = r.folder;
      }
      kit::PackFile file;
      if (!file.open(m_request.source, *r.entry, m_outcome)) return false;
      if (!m_progress.advance(r.entry->name, 0)) return false;
      while (file.left() > 0) {
        size_t room = kJobBlocks * kBlock - buffer->size();
        size_t n = static_cast<size_t>(std::min<uint64_t>(room, file.left()));
        size_t at = buffer->size();
        buffer->resize(at + n);
        if (!file.readExactly(buffer->data() + at, n) || !m_progress.advance(r.entry->name, n)) return false;
        if (buffer->size() == kJobBlocks * kBlock && !submit(folder, buffer)) return false;
      }
    }
    if (!submit(folder, buffer)) return false;
    if (!m_pool.drain(consumer(), tick())) return false;
    header = headerBytes();
    return m_file.writeAt(0, header.data(), header.size());
  }

 private:
  codecs::OrderedPool<Blocks>::Consume consumer() {
    return [this](Blocks &b) { return write(b); };
  }
  codecs::OrderedPool<Blocks>::Tick tick() {
    return [this] { return m_progress.poll(); };
  }

  bool fail(const std::string &why) {
    m_outcome.note(kit::Status::Fatal, kit::kErrorUnsupported, why);
    return false;
  }

  // Names, attributes and the folders' shares of the files, from the walk (PackFile holds every file to
  // the size seen there, so these figures stay true).
  bool plan() {
    std::vector<const kit::PackEntry *> files;
    for (size_t i = 0; i < m_request.entries.size(); ++i) {
      const kit::PackEntry &e = m_request.entries[i];
      if (e.kind == kit::PackKind::Folder) {
        const bool empty = i + 1 == m_request.entries.size() ||
                           !m_request.entries[i + 1].name.starts_with(e.name + "/");
        if (empty) m_outcome.note(kit::Status::Warning, 0, e.name + ": an empty folder, which a cabinet cannot hold");
        continue;
      }
      if (e.kind == kit::PackKind::File) files.push_back(&e);
    }
    if (files.size() > kMaxFiles) return fail("more than 65 535 files, which is more than a cabinet holds");
    CabinetNames names = NamesFor(files);
    if (!names.refused.empty())
      return fail(names.refused + ": a backslash in the name would read as a folder in a cabinet");
    for (size_t i = 0; i < files.size(); ++i) {
      const kit::PackEntry &e = *files[i];
      auto &[name, utf8] = names.names[i];
      if (name.size() > kMaxName) return fail(e.name + ": the name is longer than a cabinet holds");
      if (e.size > kFolderLimit) return fail(e.name + ": larger than a cabinet holds");
      uint16_t attributes = kAttrArchive;
      if (!(e.mode & S_IWUSR)) attributes |= kAttrReadOnly;
      if (e.mode & S_IXUSR) attributes |= kAttrExecute;
      if (utf8) attributes |= kAttrUtf8Name;
      if (m_folders.empty() || m_folders.back().bytes + e.size > kFolderLimit) m_folders.emplace_back();
      FileRecord r{&e, std::move(name), attributes, static_cast<uint16_t>(m_folders.size() - 1),
                   static_cast<uint32_t>(m_folders.back().bytes)};
      m_folders.back().bytes += e.size;
      m_files.push_back(std::move(r));
    }
    if (m_folders.size() > 0xFFFF) return fail("more data than a cabinet holds");
    if (m_folders.empty()) m_folders.emplace_back();  // a cabinet without files still has its folder
    return true;
  }

  std::vector<uint8_t> headerBytes() const {
    std::vector<uint8_t> h;
    const uint32_t filesOffset = static_cast<uint32_t>(36 + 8 * m_folders.size());
    codecs::PutLe32(h, 0x4643534D);  // "MSCF"
    codecs::PutLe32(h, 0);
    codecs::PutLe32(h, static_cast<uint32_t>(m_file.size()));
    codecs::PutLe32(h, 0);
    codecs::PutLe32(h, filesOffset);
    codecs::PutLe32(h, 0);
    h.push_back(3);  // format 1.3
    h.push_back(1);
    codecs::PutLe16(h, static_cast<uint32_t>(m_folders.size()));
    codecs::PutLe16(h, static_cast<uint32_t>(m_files.size()));
    codecs::PutLe16(h, 0);  // no reserve, no previous or next cabinet
    codecs::PutLe16(h, m_setId);
    codecs::PutLe16(h, 0);
    for (const FolderRecord &f : m_folders) {
      codecs::PutLe32(h, f.dataOffset);
      codecs::PutLe16(h, f.blocks);
      codecs::PutLe16(h, kTypeMszip);
    }
    for (const FileRecord &r : m_files) {
      codecs::PutLe32(h, static_cast<uint32_t>(r.entry->size));
      codecs::PutLe32(h, r.offset);
      codecs::PutLe16(h, r.folder);
      uint32_t dos = codecs::zip::DosDateTime(r.entry->mtime.tv_sec);
      codecs::PutLe16(h, dos >> 16);
      codecs::PutLe16(h, dos & 0xFFFF);
      codecs::PutLe16(h, r.attributes);
      h.insert(h.end(), r.name.begin(), r.name.end());
      h.push_back(0);
    }
    return h;
  }

  bool submit(size_t folder, std::shared_ptr<std::vector<uint8_t>> &buffer) {
    if (buffer->empty()) return true;
    auto data = std::move(buffer);
    buffer = std::make_shared<std::vector<uint8_t>>();
    buffer->reserve(kJobBlocks * kBlock);
    return m_pool.submit([folder, data] { return CompressBlocks(folder, *data); }, consumer(), tick());
  }

  bool write(Blocks &b) {
    FolderRecord &f = m_folders[b.folder];
    if (f.blocks == 0) f.dataOffset = static_cast<uint32_t>(m_file.size());
    if (m_file.size() + b.records.size() > kCabinetLimit)
      return fail("the cabinet would pass 2 GiB, more than the format holds");
    f.blocks += b.count;
    return m_file.write(b.records.data(), b.records.size());
  }

  const kit::PackRequest &m_request;
  kit::NewArchiveFile &m_file;
  kit::PackProgress &m_progress;
  kit::Outcome &m_outcome;
  std::vector<FileRecord> m_files;
  std::vector<FolderRecord> m_folders;
  uint16_t m_setId = static_cast<uint16_t>(std::random_device{}());
  codecs::OrderedPool<Blocks> m_pool;
};

void Pack(const kit::PackRequest &request, kit::Interaction &interaction, kit::Outcome &outcome) {
  kit::NewArchiveFile file;
  if (!file.create(request.archive, outcome)) return;
  kit::PackProgress progress(interaction, outcome, request.fileBytes);
  CabPacker packer(request, file, progress, outcome);
  if (packer.run()) (void)file.commit();
}

}  // namespace

bool IsPackSwitches(const std::vector<std::string> &switches) {
  return switches == std::vector<std::string>{"-a", "-r"};
}

int PackCommand(kit::BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                uint32_t outputSize) {
  return kit::RunPackCommand(busy, ownerWindow, commandLine, output, outputSize, "Cab32",
                             kit::PackWalkOptions{.links = false}, IsPackSwitches, Pack);
}

}  // namespace zt::cab
