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

#include "libraries/codecs/file_stream.h"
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
    if (m_inflating) inflateEnd(&m_z);
  }
  static int open(struct archive *a, void *self) {
    auto *s = static_cast<GzipSource *>(self);
    if (!s->m_file.open(s->m_path)) {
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
        long n = s->m_file.readAt(s->m_consumed, reinterpret_cast<uint8_t *>(s->m_in), sizeof s->m_in);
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
  codecs::FileSource m_file;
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
  auto head = codecs::ReadHead(path, 2);
  return head && head->size() == 2 && (*head)[0] == '\x1f' && (*head)[1] == '\x8b';
}

struct ArchiveDeleter {
  void operator()(struct archive *a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveDeleter>;

// One open reader over the volumes, with what is needed for the progress bar.
struct Reader {
  // Declared before the reader, which may still read them while it is freed.
  codecs::FileSource file;  // a single volume, opened as every library opens untrusted paths
  std::unique_ptr<GzipSource> gzip;
  ArchivePtr a;
  uint64_t totalBytes = 0;
  std::string error;
  int lastDataStatus = ARCHIVE_OK;  // of the last data read that did not end well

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
    if (!reader.file.open(volumes[0])) {
      reader.error = "not a readable file: " + volumes[0];
      return false;
    }
    r = archive_read_open_fd(a, reader.file.fd(), kBlockSize);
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

// The stream passed through a decompressor (or zlib): its one checksum comes only at the very end.
bool ThroughDecompressor(const Reader &reader) {
  if (reader.gzip) return true;
  struct archive *a = reader.a.get();
  for (int i = 0; i < archive_filter_count(a); ++i)
    if (archive_filter_code(a, i) != ARCHIVE_FILTER_NONE) return true;
  return false;
}

std::string ErrorText(struct archive *a, const char *fallback) {
  const char *e = archive_error_string(a);
  return e ? e : fallback;
}

bool IsEncrypted(struct archive_entry *entry) {
  return archive_entry_is_data_encrypted(entry) || archive_entry_is_metadata_encrypted(entry);
}

// A header that fails over encryption (the entry says so, or the reader found encrypted entries) is something
// this library does not read; anything else that fails is damage.
int HeaderFailureCode(struct archive *a, struct archive_entry *entry) {
  if ((entry != nullptr && IsEncrypted(entry)) || archive_read_has_encrypted_entries(a) > 0) return kErrorUnsupported;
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
  if (hardlink && info.kind == MemberKind::File && (!archive_entry_size_is_set(entry) || archive_entry_size(entry) == 0))
    info.kind = MemberKind::Hardlink;
  if (info.kind == MemberKind::Hardlink) info.linkTarget = LinkName(setup, hardlink);
  return info;
}

// Writes zeros from written up to offset (only counts them without a file: a check).
bool FillHole(MemberFile *file, la_int64_t &written, la_int64_t offset) {
  static const char kZeros[64 * 1024] = {};
  while (written < offset) {
    size_t n = static_cast<size_t>(std::min<la_int64_t>(offset - written, sizeof kZeros));
    if (file != nullptr && !file->write(kZeros, n)) return false;
    written += static_cast<la_int64_t>(n);
  }
  return true;
}

// A reader that runs out of data (a missing volume) may end a regular member early without an error.
bool EndsEarly(const Reader &reader, struct archive_entry *entry, la_int64_t length) {
  const auto type = archive_entry_filetype(entry);
  return (type == AE_IFREG || type == 0) && archive_entry_size_is_set(entry) &&
         archive_format(reader.a.get()) != ARCHIVE_FORMAT_RAW && length != archive_entry_size(entry);
}

// Reads the current member's data to its end into file (nowhere when null: a check), holes of sparse
// members as zeros, moving the progress window on every block.
DataEnd CopyMemberData(Reader &reader, struct archive_entry *entry, const std::string &name, MemberFile *file,
                       Interaction &interaction) {
  struct archive *a = reader.a.get();
  la_int64_t written = 0;
  for (;;) {
    const void *buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int d = archive_read_data_block(a, &buf, &size, &offset);
    if (d == ARCHIVE_EOF) {
      if (EndsEarly(reader, entry, std::max(written, offset))) return DataEnd::Truncated;
      return FillHole(file, written, offset) ? DataEnd::Whole : DataEnd::WriteFailed;
    }
    if (d != ARCHIVE_OK) {
      // Warnings included: a CRC mismatch arrives as one, after the bad data.
      reader.lastDataStatus = d;
      return DataEnd::Damaged;
    }
    if (!FillHole(file, written, offset)) return DataEnd::WriteFailed;
    written += static_cast<la_int64_t>(size);
    if (file != nullptr && size > 0 && !file->write(buf, size)) return DataEnd::WriteFailed;
    if (!interaction.progress(name, reader.doneBytes(), reader.totalBytes)) return DataEnd::Cancelled;
  }
}

// The same for a member whose data the library decodes itself; why says what was wrong with damaged data.
DataEnd CopyOwnData(OwnMemberData &own, const Reader &reader, const std::string &name, MemberFile *file,
                    Interaction &interaction, std::string &why) {
  MemberWriter writer(interaction, name, reader.totalBytes, [&own](uint64_t) { return own.position(); }, file);
  const DecodeEnd end = own.decode([&writer](const void *p, size_t n) { return writer.write(p, n); }, why);
  return EndOf(end, writer);
}

// The first header read ended the archive, in a compressed stream that may hold a lone file instead.
bool EndedBeforeAnyMember(const ReaderSetup &setup, const Reader &reader, int firstHeader) {
  return firstHeader == ARCHIVE_EOF && setup.configureLoneFile && ThroughDecompressor(reader);
}

// The same stream read as one lone file.
ReaderSetup LoneFileSetup(const ReaderSetup &setup) {
  ReaderSetup lone = setup;
  lone.configure = setup.configureLoneFile;
  lone.configureLoneFile = nullptr;
  return lone;
}

enum class Content { OnlyZeros, NotOnlyZeros, Cancelled };

// Whether the lone file holds anything but zeros (an unreadable stream counts as something: reading it
// again reports the damage).
Content LoneFileContent(const ReaderSetup &lone, const std::vector<std::string> &volumes, Interaction &interaction) {
  Reader reader;
  struct archive_entry *entry = nullptr;
  if (!OpenReader(lone, volumes, reader) || archive_read_next_header(reader.a.get(), &entry) != ARCHIVE_OK)
    return Content::NotOnlyZeros;
  for (;;) {
    const void *buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int d = archive_read_data_block(reader.a.get(), &buf, &size, &offset);
    if (d == ARCHIVE_EOF) return Content::OnlyZeros;
    if (d != ARCHIVE_OK) return Content::NotOnlyZeros;
    const char *p = static_cast<const char *>(buf);
    if (std::any_of(p, p + size, [](char c) { return c != 0; })) return Content::NotOnlyZeros;
    if (!interaction.progress(lone.rawMemberName, reader.doneBytes(), reader.totalBytes)) return Content::Cancelled;
  }
}

// One extraction: the header loop, each member settled in one place, and the stream's verdict at the end.
class Extraction {
 public:
  Extraction(const ReaderSetup &setup, Reader &reader, OutputFolder &out, Interaction &interaction, Outcome &outcome)
      : m_setup(setup), m_reader(reader), m_a(reader.a.get()), m_out(out), m_interaction(interaction),
        m_outcome(outcome) {}

  void run() {
    while (!m_outcome.stopped()) {
      struct archive_entry *entry = nullptr;
      const Header header = readHeader(entry);
      if (header == Header::End) break;
      if (header == Header::Member) member(entry);
    }
    finish();
  }

  // The stream is to be read again as a lone file (nothing was written).
  [[nodiscard]] bool endedBeforeAnyMember() const { return m_endedBeforeAnyMember; }

 private:
  enum class Header { Member, Skip, End };

  // The next header: a member to write, one to pass over (noted), or the end of the loop (noted unless
  // the archive simply ended).
  Header readHeader(struct archive_entry *&entry) {
    const int r = archive_read_next_header(m_a, &entry);
    if (r == ARCHIVE_EOF) {
      m_reachedEnd = true;
      m_endedBeforeAnyMember = m_first && EndedBeforeAnyMember(m_setup, m_reader, r);
      return Header::End;
    }
    if (r == ARCHIVE_FATAL) {
      m_damaged = true;
      m_outcome.note(Status::Fatal, m_first ? kErrorArchive : HeaderFailureCode(m_a, nullptr),
                     ErrorText(m_a, "damaged archive"));
      return Header::End;
    }
    if (r == ARCHIVE_RETRY) {
      // libarchive skips a damaged header and looks for the next one; what it skipped is lost.
      m_damaged = true;
      m_outcome.note(Status::Failed, kErrorDamaged, ErrorText(m_a, "damaged header"));
      return Header::Skip;
    }
    if (m_first) {
      if (!Accepted(m_setup, m_reader, entry)) {
        m_outcome.note(Status::Fatal, kErrorArchive, "not an archive of this kind");
        return Header::End;
      }
      m_deferCommits = m_setup.wholeStreamChecksum && archive_format(m_a) != ARCHIVE_FORMAT_RAW &&
                       ThroughDecompressor(m_reader);
      m_first = false;
    }
    if (r == ARCHIVE_FAILED) {
      m_damaged = true;
      m_outcome.note(Status::Failed, HeaderFailureCode(m_a, entry), ErrorText(m_a, "unreadable member"));
      return Header::Skip;
    }
    if (r == ARCHIVE_WARN) m_outcome.info(ErrorText(m_a, "warning"));
    return Header::Member;
  }

  void member(struct archive_entry *entry) {
    bool escaped = false;
    const MemberInfo info = DescribeEntry(m_setup, m_a, entry, escaped);
    if (escaped) m_outcome.note(Status::Warning, kResultOk, info.name + ": name kept with escaped bytes");
    if (IsEncrypted(entry)) {
      m_outcome.note(Status::Skipped, kErrorUnsupported, info.name + ": encrypted member, not extracted");
      return;
    }
    if (!m_interaction.progress(info.name, m_reader.doneBytes(), m_reader.totalBytes)) {
      m_outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
      return;
    }
    if (info.kind != MemberKind::File) {
      if (m_deferCommits && info.kind == MemberKind::Hardlink)
        m_out.deferLink(info);
      else
        m_out.makeEntry(info);
      return;
    }
    std::unique_ptr<OwnMemberData> own = m_setup.ownData ? m_setup.ownData(m_a, entry) : nullptr;
    auto file = m_out.beginFile(info);
    if (!file) return;  // refused or kept (noted); a Cancel answer ends the loop through the outcome
    std::string why;
    const DataEnd end = own ? CopyOwnData(*own, m_reader, info.name, file.get(), m_interaction, why)
                            : CopyMemberData(m_reader, entry, info.name, file.get(), m_interaction);
    if (!own && end == DataEnd::Damaged) why = ErrorText(m_a, "damaged data");
    settle(end, std::move(file), info.name, why);
  }

  void settle(DataEnd end, std::unique_ptr<MemberFile> file, const std::string &name, const std::string &why) {
    if (end == DataEnd::Whole && m_deferCommits) {
      (void)m_out.defer(std::move(file));
      return;
    }
    if (SettleMember(end, *file, name, m_outcome) != MemberOutcome::NotWhole) return;
    m_damaged = true;
    if (end == DataEnd::Truncated) {
      m_outcome.note(Status::Failed, kErrorDamaged, name + ": data ends early (truncated, or a volume missing)");
      return;
    }
    const bool broken = m_reader.lastDataStatus == ARCHIVE_FATAL;
    m_outcome.note(broken ? Status::Fatal : Status::Failed, kErrorDamaged, name + ": " + why);
  }

  void finish() {
    if (m_first && !m_endedBeforeAnyMember && !m_outcome.stopped() && m_outcome.worst() < Status::Skipped)
      m_outcome.note(Status::Fatal, kErrorArchive, "no member found: not an archive of this kind");
    if (m_deferCommits) {
      if (m_reachedEnd && !m_damaged && !m_outcome.stopped())
        (void)m_out.commitDeferred();
      else
        m_out.abandonDeferred();
    }
    m_out.finish();
  }

  const ReaderSetup &m_setup;
  Reader &m_reader;
  struct archive *m_a;
  OutputFolder &m_out;
  Interaction &m_interaction;
  Outcome &m_outcome;
  bool m_first = true;
  bool m_deferCommits = false;
  bool m_reachedEnd = false;
  bool m_damaged = false;
  bool m_endedBeforeAnyMember = false;
};

// Mode 2: every member's data read to its end and checked.
bool CheckMembers(const ReaderSetup &setup, const std::vector<std::string> &volumes, Reader &reader,
                  Interaction &interaction) {
  struct archive *a = reader.a.get();
  for (bool first = true;; first = false) {
    struct archive_entry *entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (first && EndedBeforeAnyMember(setup, reader, r)) {
      const ReaderSetup lone = LoneFileSetup(setup);
      Reader again;
      return OpenReader(lone, volumes, again) && CheckMembers(lone, volumes, again, interaction);
    }
    if (r == ARCHIVE_EOF) return !first;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return false;
    if (first && !Accepted(setup, reader, entry)) return false;
    if (IsEncrypted(entry)) return false;
    const std::string name = RawName(entry);
    std::unique_ptr<OwnMemberData> own =
        setup.ownData && archive_entry_filetype(entry) == AE_IFREG ? setup.ownData(a, entry) : nullptr;
    std::string why;
    const DataEnd end = own ? CopyOwnData(*own, reader, name, nullptr, interaction, why)
                            : CopyMemberData(reader, entry, name, nullptr, interaction);
    if (end != DataEnd::Whole) return false;
  }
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
  OutputFolder out(folder, interaction, outcome);
  if (!out.open()) return outcome.result();
  Extraction extraction(setup, reader, out, interaction, outcome);
  extraction.run();
  if (!extraction.endedBeforeAnyMember()) return outcome.result();
  const ReaderSetup lone = LoneFileSetup(setup);
  switch (LoneFileContent(lone, volumes, interaction)) {
    case Content::OnlyZeros:
      return outcome.result();  // an empty tarball: nothing to write
    case Content::Cancelled:
      outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
      return outcome.result();
    case Content::NotOnlyZeros:
      break;
  }
  Reader again;
  if (!OpenReader(lone, volumes, again)) {
    outcome.note(Status::Fatal, kErrorArchive, again.error);
    return outcome.result();
  }
  Extraction(lone, again, out, interaction, outcome).run();
  return outcome.result();
}

bool CheckWithLibarchive(const ReaderSetup &setup, const std::vector<std::string> &volumes, int mode,
                         Interaction &interaction) {
  LocaleScope utf8;
  Reader reader;
  if (!OpenReader(setup, volumes, reader)) return false;
  if (mode != 0) return CheckMembers(setup, volumes, reader, interaction);
  struct archive_entry *entry = nullptr;
  const int r = archive_read_next_header(reader.a.get(), &entry);
  return (r == ARCHIVE_OK || r == ARCHIVE_WARN) && Accepted(setup, reader, entry);
}

int RunLibarchiveCommand(BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                         uint32_t outputSize, std::string_view title,
                         const std::function<bool(const CommandText &)> &isExtract, const SetupFor &setup) {
  return RunExtractCommand(busy, ownerWindow, commandLine, output, outputSize, title, isExtract,
                           [&setup](const ExtractRequest &r, Interaction &i, Outcome &o) {
                             return ExtractWithLibarchive(setup(r.archive), {r.archive}, r.folder, i, o);
                           });
}

int RunLibarchiveCheck(BusyFlag &busy, const char *path, int mode, std::string_view title, const SetupFor &setup) {
  return RunCheck(busy, path, [&](const std::string &p) {
    auto interaction = MakeInteraction(0, p, title);
    return CheckWithLibarchive(setup(p), {p}, mode, *interaction);
  });
}

}  // namespace zt::kit
