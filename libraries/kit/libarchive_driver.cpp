#include "libraries/kit/libarchive_driver.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "libraries/kit/library_entry.h"
#include "libraries/kit/locale_scope.h"
#include "libraries/kit/safe_output.h"

namespace zt::kit {
namespace {

constexpr size_t kBlockSize = 128 * 1024;

// A gzip file decoded with zlib and handed to libarchive as a plain stream. zlib checks each member's CRC and
// length; a mismatch becomes a read error, which libarchive reports as fatal. Concatenated members are read
// one after the other, as gzip does; bytes after the last member that are no gzip header end the stream.
class GzipSource {
 public:
  explicit GzipSource(std::string path) : m_path(std::move(path)) {}
  ~GzipSource() {
    if (m_fd >= 0) close(m_fd);
    if (m_inflating) inflateEnd(&m_z);
  }
  static int open(struct archive *a, void *self) {
    auto *s = static_cast<GzipSource *>(self);
    s->m_fd = ::open(s->m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (s->m_fd < 0) {
      archive_set_error(a, errno, "cannot open %s", s->m_path.c_str());
      return ARCHIVE_FATAL;
    }
    std::memset(&s->m_z, 0, sizeof s->m_z);
    if (inflateInit2(&s->m_z, 15 + 16) != Z_OK) return ARCHIVE_FATAL;
    s->m_inflating = true;
    return ARCHIVE_OK;
  }
  static la_ssize_t read(struct archive *a, void *self, const void **buffer) {
    auto *s = static_cast<GzipSource *>(self);
    *buffer = s->m_out;
    if (s->m_done) return 0;
    s->m_z.next_out = reinterpret_cast<Bytef *>(s->m_out);
    s->m_z.avail_out = sizeof s->m_out;
    while (s->m_z.avail_out == sizeof s->m_out) {
      if (s->m_z.avail_in == 0) {
        ssize_t n = ::read(s->m_fd, s->m_in, sizeof s->m_in);
        if (n < 0) {
          archive_set_error(a, errno, "read error");
          return -1;
        }
        if (n == 0) {
          if (s->m_memberStarted) {
            archive_set_error(a, EILSEQ, "gzip data truncated");
            return -1;
          }
          s->m_done = true;
          break;
        }
        s->m_consumed += static_cast<uint64_t>(n);
        s->m_z.next_in = reinterpret_cast<Bytef *>(s->m_in);
        s->m_z.avail_in = static_cast<uInt>(n);
      }
      if (!s->m_memberStarted) {
        // Between members: another gzip header, or the end of the data.
        if (s->m_z.avail_in < 2 && s->m_sawMember) {
          // Too little to tell; read on next round (a lone trailing byte ends the stream).
          if (s->m_z.avail_in == 1 && s->m_z.next_in[0] != 0x1f) {
            s->m_done = true;
            break;
          }
        }
        if (s->m_sawMember && s->m_z.avail_in >= 2 && !(s->m_z.next_in[0] == 0x1f && s->m_z.next_in[1] == 0x8b)) {
          s->m_done = true;
          break;
        }
        s->m_memberStarted = true;
      }
      int r = inflate(&s->m_z, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        s->m_memberStarted = false;
        s->m_sawMember = true;
        inflateReset(&s->m_z);
        continue;
      }
      if (r != Z_OK && r != Z_BUF_ERROR) {
        archive_set_error(a, EILSEQ, "gzip data damaged: %s",
                          s->m_z.msg ? s->m_z.msg : "bad data");
        return -1;
      }
    }
    return static_cast<la_ssize_t>(sizeof s->m_out - s->m_z.avail_out);
  }
  static int closeCb(struct archive *, void *) { return ARCHIVE_OK; }
  [[nodiscard]] uint64_t consumed() const { return m_consumed; }

 private:
  std::string m_path;
  int m_fd = -1;
  z_stream m_z{};
  bool m_inflating = false;
  bool m_memberStarted = false;
  bool m_sawMember = false;
  bool m_done = false;
  uint64_t m_consumed = 0;
  char m_in[kBlockSize];
  char m_out[kBlockSize];
};

bool StartsWithGzip(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char b[2] = {0, 0};
  bool gz = ::read(fd, b, 2) == 2 && b[0] == 0x1f && b[1] == 0x8b;
  close(fd);
  return gz;
}

struct ArchiveDeleter {
  void operator()(struct archive *a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveDeleter>;

// One open reader over the volumes, with what is needed for the progress bar.
struct Reader {
  ArchivePtr a;
  std::unique_ptr<GzipSource> gzip;
  uint64_t totalBytes = 0;
  std::string error;

  [[nodiscard]] uint64_t doneBytes() const {
    if (gzip) return gzip->consumed();
    la_int64_t n = archive_filter_bytes(a.get(), -1);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
  }
};

bool OpenReader(const ReaderSetup &setup, const std::vector<std::string> &volumes, Reader &reader) {
  if (volumes.empty()) return false;
  for (const auto &v : volumes) {
    struct stat st {};
    if (stat(v.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      reader.error = "not a readable file: " + v;
      return false;
    }
    reader.totalBytes += static_cast<uint64_t>(st.st_size);
  }
  reader.a.reset(archive_read_new());
  struct archive *a = reader.a.get();
  if (setup.configure) setup.configure(a);
  int r;
  if (setup.gzipThroughZlib && volumes.size() == 1 && StartsWithGzip(volumes[0])) {
    reader.gzip = std::make_unique<GzipSource>(volumes[0]);
    r = archive_read_open(a, reader.gzip.get(), &GzipSource::open, &GzipSource::read, &GzipSource::closeCb);
  } else if (volumes.size() == 1) {
    r = archive_read_open_filename(a, volumes[0].c_str(), kBlockSize);
  } else {
    std::vector<const char *> names;
    for (const auto &v : volumes) names.push_back(v.c_str());
    names.push_back(nullptr);
    r = archive_read_open_filenames(a, names.data(), kBlockSize);
  }
  if (r != ARCHIVE_OK) {
    const char *e = archive_error_string(a);
    reader.error = e ? e : "cannot open the archive";
    return false;
  }
  return true;
}

// The first header belongs to this library's kind.
bool Accepted(const ReaderSetup &setup, const Reader &reader, struct archive_entry *entry) {
  struct archive *a = reader.a.get();
  if (archive_format(a) == ARCHIVE_FORMAT_RAW && setup.rawOnlyWhenCompressed && !reader.gzip) {
    bool compressed = false;
    for (int i = 0; i < archive_filter_count(a); ++i)
      if (archive_filter_code(a, i) != ARCHIVE_FILTER_NONE) compressed = true;
    if (!compressed) return false;
  }
  return !setup.acceptFirstHeader || setup.acceptFirstHeader(a, entry);
}

std::string ErrorText(struct archive *a, const char *fallback) {
  const char *e = archive_error_string(a);
  return e ? e : fallback;
}

int DamageCode(struct archive *a) {
  const char *e = archive_error_string(a);
  if (e && (std::strstr(e, "nsupported") || std::strstr(e, "ncrypt") || std::strstr(e, "assphrase")))
    return kErrorUnsupported;
  return kErrorDamaged;
}

std::string RawName(struct archive_entry *entry) {
  if (const char *p = archive_entry_pathname(entry)) return p;
  if (const wchar_t *w = archive_entry_pathname_w(entry)) {
    std::string out;
    for (; *w; ++w) {
      char buf[8];
      int n = std::wctomb(buf, *w);
      if (n > 0) out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  return {};
}

std::string LinkName(const ReaderSetup &setup, const char *raw) {
  if (!raw) return {};
  return DecodeMemberName(raw, setup.names, setup.dosSeparators).name;
}

MemberInfo DescribeEntry(const ReaderSetup &setup, struct archive *a, struct archive_entry *entry, bool &escaped) {
  MemberInfo info;
  if (archive_format(a) == ARCHIVE_FORMAT_RAW && !setup.rawMemberName.empty()) {
    info.name = setup.rawMemberName;
  } else {
    DecodedName d = DecodeMemberName(RawName(entry), setup.names, setup.dosSeparators);
    info.name = std::move(d.name);
    escaped = d.escaped;
  }
  info.mode = static_cast<uint32_t>(archive_entry_perm(entry));
  info.hasMode = true;
  if (archive_entry_mtime_is_set(entry)) info.mtime = timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  if (archive_entry_atime_is_set(entry)) info.atime = timespec{archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
  const char *hardlink = archive_entry_hardlink(entry);
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      info.kind = MemberKind::File;
      break;
    case AE_IFDIR:
      info.kind = MemberKind::Directory;
      break;
    case AE_IFLNK:
      info.kind = MemberKind::Symlink;
      info.linkTarget = LinkName(setup, archive_entry_symlink(entry));
      break;
    case 0:
      info.kind = hardlink ? MemberKind::Hardlink : MemberKind::File;
      break;
    default:
      info.kind = MemberKind::Other;
      break;
  }
  // A hard link without data of its own (tar's usual form); one carrying data is written as a file.
  if (hardlink && info.kind == MemberKind::File && (!archive_entry_size_is_set(entry) || archive_entry_size(entry) == 0)) {
    info.kind = MemberKind::Hardlink;
    info.linkTarget = LinkName(setup, hardlink);
  }
  return info;
}

// Writes zeros from written up to offset.
bool fillHole(MemberFile &file, la_int64_t &written, la_int64_t offset) {
  static const char kZeros[64 * 1024] = {};
  while (written < offset) {
    size_t n = static_cast<size_t>(std::min<la_int64_t>(offset - written, sizeof kZeros));
    if (!file.write(kZeros, n)) return false;
    written += static_cast<la_int64_t>(n);
  }
  return true;
}

bool IsEncrypted(struct archive_entry *entry) {
  return archive_entry_is_data_encrypted(entry) || archive_entry_is_metadata_encrypted(entry);
}

}  // namespace

int ExtractWithLibarchive(const ReaderSetup &setup, const std::vector<std::string> &volumes,
                          const std::string &folder, Interaction &interaction, Outcome &outcome) {
  LocaleScope utf8;
  Reader reader;
  if (!OpenReader(setup, volumes, reader)) {
    outcome.note(Status::Fatal, kErrorArchive, reader.error);
    return outcome.result();
  }
  struct archive *a = reader.a.get();
  OutputFolder out(folder, interaction, outcome);
  if (!out.open()) return outcome.result();

  bool first = true;
  bool deferCommits = false;
  bool reachedEnd = false;
  bool damaged = false;
  while (!outcome.stopped()) {
    struct archive_entry *entry = nullptr;
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) {
      reachedEnd = true;
      break;
    }
    if (r == ARCHIVE_FATAL) {
      damaged = true;
      outcome.note(Status::Fatal, first ? kErrorArchive : DamageCode(a), ErrorText(a, "damaged archive"));
      break;
    }
    if (r == ARCHIVE_RETRY) continue;
    if (first && !Accepted(setup, reader, entry)) {
      outcome.note(Status::Fatal, kErrorArchive, "not an archive of this kind");
      break;
    }
    if (first && setup.wholeStreamChecksum && archive_format(a) != ARCHIVE_FORMAT_RAW) {
      deferCommits = reader.gzip != nullptr;
      for (int i = 0; i < archive_filter_count(a); ++i)
        if (archive_filter_code(a, i) != ARCHIVE_FILTER_NONE) deferCommits = true;
    }
    first = false;
    if (r == ARCHIVE_FAILED) {
      damaged = true;
      outcome.note(Status::Failed, DamageCode(a), ErrorText(a, "unreadable member"));
      continue;
    }
    if (r == ARCHIVE_WARN) outcome.info(ErrorText(a, "warning"));
    bool escaped = false;
    MemberInfo info = DescribeEntry(setup, a, entry, escaped);
    if (escaped) outcome.note(Status::Warning, kResultOk, info.name + ": name kept with escaped bytes");
    if (IsEncrypted(entry)) {
      outcome.note(Status::Skipped, kErrorUnsupported, info.name + ": encrypted member, not extracted");
      continue;
    }
    if (!interaction.progress(info.name, reader.doneBytes(), reader.totalBytes)) {
      outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
      break;
    }
    if (info.kind != MemberKind::File) {
      if (deferCommits && info.kind == MemberKind::Hardlink)
        out.deferLink(info);
      else
        out.makeEntry(info);
      continue;
    }
    std::unique_ptr<OwnMemberData> own = setup.ownData ? setup.ownData(a, entry) : nullptr;
    auto file = out.beginFile(info);
    if (!file) continue;
    if (own) {
      const uint64_t total = reader.totalBytes;
      MemberWriter writer(interaction, info.name, total, [&own](uint64_t) { return own->position(); }, file.get());
      std::string why;
      const DecodeEnd end = own->decode([&writer](const void *p, size_t n) { return writer.write(p, n); }, why);
      const MemberOutcome o = FinishMember(end, *file, writer, info.name, outcome);
      if (o == MemberOutcome::NotWhole) {
        outcome.note(Status::Failed, kErrorDamaged, info.name + ": " + why);
        damaged = true;
      }
      continue;  // a Stop was noted: the loop ends on outcome.stopped()
    }
    la_int64_t written = 0;
    for (;;) {
      const void *buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int d = archive_read_data_block(a, &buf, &size, &offset);
      if (d == ARCHIVE_EOF) {
        // A reader that runs out of data (a missing volume) may end a member early without an error.
        if (archive_entry_size_is_set(entry) && archive_format(a) != ARCHIVE_FORMAT_RAW &&
            std::max(written, offset) != archive_entry_size(entry)) {
          outcome.note(Status::Failed, kErrorDamaged, info.name + ": data ends early (truncated, or a volume missing)");
          damaged = true;
          file->abandon();
          break;
        }
        if (!fillHole(*file, written, offset)) {
          outcome.note(Status::Fatal, kErrorWrite, info.name + ": cannot write: " + std::strerror(file->lastErrno()));
          break;
        }
        if (deferCommits) {
          (void)out.defer(std::move(file));
          break;
        }
        if (!file->commit())
          outcome.note(Status::Fatal, kErrorWrite, info.name + ": cannot write: " + std::strerror(file->lastErrno()));
        break;
      }
      if (d != ARCHIVE_OK) {
        // Warnings included: a CRC mismatch arrives as one, after the bad data.
        outcome.note(d == ARCHIVE_FATAL ? Status::Fatal : Status::Failed, DamageCode(a),
                     info.name + ": " + ErrorText(a, "damaged data"));
        damaged = true;
        file->abandon();
        break;
      }
      // Sparse tar members hand out blocks with holes before them: the holes are zeros.
      if (!fillHole(*file, written, offset)) {
        outcome.note(Status::Fatal, kErrorWrite, info.name + ": cannot write: " + std::strerror(file->lastErrno()));
        file->abandon();
        break;
      }
      written += size;
      if (size > 0 && !file->write(buf, size)) {
        outcome.note(Status::Fatal, kErrorWrite, info.name + ": cannot write: " + std::strerror(file->lastErrno()));
        file->abandon();
        break;
      }
      if (!interaction.progress(info.name, reader.doneBytes(), reader.totalBytes)) {
        outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
        file->abandon();
        break;
      }
    }
  }
  if (first && !outcome.stopped() && outcome.worst() < Status::Skipped)
    outcome.note(Status::Fatal, kErrorArchive, "no member found: not an archive of this kind");
  if (deferCommits) {
    if (reachedEnd && !damaged && !outcome.stopped())
      (void)out.commitDeferred();
    else
      out.abandonDeferred();
  }
  out.finish();
  return outcome.result();
}

bool CheckWithLibarchive(const ReaderSetup &setup, const std::vector<std::string> &volumes, int mode) {
  LocaleScope utf8;
  Reader reader;
  if (!OpenReader(setup, volumes, reader)) return false;
  struct archive *a = reader.a.get();
  bool first = true;
  for (;;) {
    struct archive_entry *entry = nullptr;
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) return !first;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return false;
    if (first && !Accepted(setup, reader, entry)) return false;
    first = false;
    if (mode == 0) return true;
    if (IsEncrypted(entry)) return false;
    if (setup.ownData && archive_entry_filetype(entry) == AE_IFREG) {
      if (auto own = setup.ownData(a, entry)) {
        std::string why;
        if (own->decode([](const void *, size_t) { return true; }, why) != DecodeEnd::Whole) return false;
        continue;
      }
    }
    la_int64_t seen = 0;
    for (;;) {
      const void *buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int d = archive_read_data_block(a, &buf, &size, &offset);
      if (d == ARCHIVE_EOF) {
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry) &&
            archive_format(a) != ARCHIVE_FORMAT_RAW && std::max(seen, offset) != archive_entry_size(entry))
          return false;
        break;
      }
      if (d != ARCHIVE_OK) return false;
      seen = offset + static_cast<la_int64_t>(size);
    }
  }
}

int RunLibarchiveCommand(BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                         uint32_t outputSize, std::string_view title,
                         const std::function<bool(const CommandText &)> &isExtract, const SetupFor &setup) {
  return RunExtractCommand(busy, ownerWindow, commandLine, output, outputSize, title, isExtract,
                           [&setup](const ExtractRequest &r, Interaction &i, Outcome &o) {
                             return ExtractWithLibarchive(setup(r.archive), {r.archive}, r.folder, i, o);
                           });
}

int RunLibarchiveCheck(BusyFlag &busy, const char *path, int mode, const SetupFor &setup) {
  return RunCheck(busy, path, [&setup, mode](const std::string &p) { return CheckWithLibarchive(setup(p), {p}, mode); });
}

}  // namespace zt::kit
