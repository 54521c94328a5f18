#include "libraries/Tar32/tar_pack.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>

#include "libraries/codecs/parallel_compress.h"
#include "libraries/kit/pack_command.h"
#include "libraries/kit/pack_output.h"

namespace zt::tar {
namespace {

namespace kit = zt::kit;
using codecs::ByteSink;

constexpr size_t kReadChunk = 1u << 20;
constexpr size_t kWriteBuffer = 1u << 20;

// The archive file behind a 1 MiB buffer: libarchive hands over 10 KiB records, and a system call for
// each would cost more than the copy.
class ArchiveFileSink final : public ByteSink {
 public:
  explicit ArchiveFileSink(kit::NewArchiveFile &file) : m_file(file) { m_buffer.reserve(kWriteBuffer); }
  bool write(const uint8_t *data, size_t n) override {
    if (m_buffer.size() + n > kWriteBuffer && !flush()) return false;
    if (n >= kWriteBuffer) return m_file.write(data, n);
    m_buffer.insert(m_buffer.end(), data, data + n);
    return true;
  }
  [[nodiscard]] bool flush() {
    bool ok = m_buffer.empty() || m_file.write(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok;
  }

 private:
  kit::NewArchiveFile &m_file;
  std::vector<uint8_t> m_buffer;
};

struct Writer {
  ByteSink *sink = nullptr;
  bool failed = false;
};

la_ssize_t WriteCallback(struct archive *, void *client, const void *buffer, size_t length) {
  auto *w = static_cast<Writer *>(client);
  if (w->failed || !w->sink->write(static_cast<const uint8_t *>(buffer), length)) {
    w->failed = true;
    return -1;
  }
  return static_cast<la_ssize_t>(length);
}

struct ArchiveDeleter {
  void operator()(struct archive *a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(struct archive_entry *e) const { archive_entry_free(e); }
};

// A libarchive failure, unless the sink (write error, cancel) already said why.
void NoteLibarchive(struct archive *a, const std::string &what, kit::Outcome &outcome) {
  if (outcome.stopped()) return;
  const char *why = archive_error_string(a);
  outcome.note(kit::Status::Fatal, kit::kErrorWrite, what + ": " + (why ? why : "cannot be written"));
}

bool WriteMember(struct archive *a, struct archive_entry *entry, const kit::PackEntry &e,
                 const kit::PackSource &source, kit::PackProgress &progress, std::vector<uint8_t> &buffer,
                 kit::Outcome &outcome) {
  archive_entry_clear(entry);
  std::string name = e.name;
  unsigned type = AE_IFREG;
  if (e.kind == kit::PackKind::Folder) {
    type = AE_IFDIR;
    name.push_back('/');
  } else if (e.kind == kit::PackKind::Symlink) {
    type = AE_IFLNK;
  }
  archive_entry_copy_pathname(entry, name.c_str());
  archive_entry_set_filetype(entry, type);
  archive_entry_set_perm(entry, static_cast<__LA_MODE_T>(e.mode));
  archive_entry_set_uid(entry, e.uid);
  archive_entry_set_gid(entry, e.gid);
  archive_entry_set_mtime(entry, e.mtime.tv_sec, e.mtime.tv_nsec);
  if (e.kind == kit::PackKind::Symlink) archive_entry_copy_symlink(entry, e.linkTarget.c_str());
  kit::PackFile file;
  if (e.kind == kit::PackKind::File) {
    // Opened before the header is written: a file that cannot be read stops the call before any of it.
    if (!file.open(source, e, outcome)) return false;
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.size));
  }
  if (!progress.advance(e.name, 0)) return false;
  int r = archive_write_header(a, entry);
  if (r == ARCHIVE_WARN) {
    outcome.note(kit::Status::Warning, 0, e.name + ": " + (archive_error_string(a) ? archive_error_string(a) : "warning"));
  } else if (r != ARCHIVE_OK) {
    NoteLibarchive(a, e.name, outcome);
    return false;
  }
  while (file.left() > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(file.left(), buffer.size()));
    if (!file.readExactly(buffer.data(), n)) return false;
    if (archive_write_data(a, buffer.data(), n) != static_cast<la_ssize_t>(n)) {
      NoteLibarchive(a, e.name, outcome);
      return false;
    }
    if (!progress.advance(e.name, n)) return false;
  }
  return true;
}

void Pack(const kit::PackRequest &request, kit::Interaction &interaction, kit::Outcome &outcome) {
  const std::string &mode = request.switches[0];
  const bool verbose = mode == "-cvf";
  kit::NewArchiveFile file;
  if (!file.create(request.archive, outcome)) return;
  kit::PackProgress progress(interaction, outcome, request.fileBytes);
  ArchiveFileSink fileSink(file);
  std::optional<codecs::ParallelStreamSink> compressor;
  if (mode != "-cvf")
    compressor.emplace(mode == "-czf" ? codecs::StreamFormat::Gzip : codecs::StreamFormat::Bzip2, fileSink,
                       [&progress] { return progress.poll(); });
  Writer writer;
  writer.sink = compressor ? static_cast<ByteSink *>(&*compressor) : &fileSink;

  std::unique_ptr<struct archive, ArchiveDeleter> a(archive_write_new());
  std::unique_ptr<struct archive_entry, EntryDeleter> entry(archive_entry_new());
  if (!a || !entry) throw std::bad_alloc();
  archive_write_set_format_pax_restricted(a.get());
  // The records go to our sink as they come; the last one is padded as every tar pads it.
  if (archive_write_open2(a.get(), &writer, nullptr, WriteCallback, nullptr, nullptr) != ARCHIVE_OK) {
    NoteLibarchive(a.get(), request.archive, outcome);
    return;
  }
  std::vector<uint8_t> buffer(kReadChunk);
  for (const kit::PackEntry &e : request.entries) {
    if (!WriteMember(a.get(), entry.get(), e, request.source, progress, buffer, outcome)) return;
    if (verbose) outcome.info(e.name);
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK) {
    NoteLibarchive(a.get(), request.archive, outcome);
    return;
  }
  if (compressor && !compressor->finish()) return;
  if (!fileSink.flush()) return;
  (void)file.commit();
}

}  // namespace

bool IsPackSwitches(const std::vector<std::string> &switches) {
  return switches.size() == 1 && (switches[0] == "-cvf" || switches[0] == "-czf" || switches[0] == "-cBf");
}

int PackCommand(kit::BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                uint32_t outputSize) {
  return kit::RunPackCommand(busy, ownerWindow, commandLine, output, outputSize, "Tar32", kit::PackWalkOptions{},
                             IsPackSwitches, Pack);
}

}  // namespace zt::tar
