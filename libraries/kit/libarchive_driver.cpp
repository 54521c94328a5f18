#include "libraries/kit/libarchive_driver.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "libraries/codecs/file_stream.h"
#include "libraries/kit/library_entry.h"
#include "libraries/kit/check_pool.h"
#include "libraries/kit/locale_scope.h"
#include "libraries/kit/member_pool.h"
#include "libraries/kit/safe_output.h"
#include "libraries/kit/stream_decoders.h"

namespace zt::kit {
namespace {

constexpr size_t kBlockSize = 128 * 1024;
constexpr size_t kRecord = 512;  // a tar record

// A compressed file decoded by the kit's stream decoders (on threads of their own, ahead of the walk) and handed
// to libarchive as a plain stream. A decoder's error (damage, a cut stream, a read error) becomes a read error,
// which libarchive reports as fatal.
struct DecodedSource {
  std::unique_ptr<DecodedStream> stream;
  static la_ssize_t read(struct archive *a, void *self, const void **buffer) {
    auto *s = static_cast<DecodedSource *>(self);
    const long n = s->stream->next(buffer);
    if (n < 0) {
      archive_set_error(a, EILSEQ, "%s", s->stream->error().c_str());
      return -1;
    }
    return n;
  }
  // What is left of the stream after the archive's end (a tar's padding, then the stream's own checksum)
  // read too: true when it ended soundly.
  [[nodiscard]] bool endsSoundly() {
    const void *p = nullptr;
    long n = 0;
    while ((n = stream->next(&p)) > 0) {
    }
    return n == 0;
  }
};

// The kind of compressed stream the file starts with, when the kit decodes that kind itself.
StreamKind OwnStreamKind(const std::string &path) {
  auto head = codecs::ReadHead(path, 16);
  if (!head) return StreamKind::None;
  return DetectStream(reinterpret_cast<const uint8_t *>(head->data()), head->size());
}

struct ArchiveDeleter {
  void operator()(struct archive *a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveDeleter>;

// A single volume handed to libarchive by position, as archive_read_open_fd would (reads of kBlockSize, skips
// and seeks), except that a skip never goes past the end of the file (libarchive then reads for the rest and
// finds the file short) and that the reads can be made one tar record long: a tar's walk then reads its
// headers and passes over the members' data without reading it.
struct PositionedSource {
  const codecs::FileSource *file = nullptr;
  uint64_t at = 0;
  size_t block = kBlockSize;
  std::vector<char> buffer;

  static la_ssize_t read(struct archive *a, void *self, const void **out) {
    auto *s = static_cast<PositionedSource *>(self);
    if (s->buffer.size() < s->block) s->buffer.resize(s->block);
    for (;;) {
      const ssize_t n = pread(s->file->fd(), s->buffer.data(), s->block, static_cast<off_t>(s->at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        archive_set_error(a, errno, "Error reading file");
        return -1;
      }
      s->at += static_cast<uint64_t>(n);
      *out = s->buffer.data();
      return n;
    }
  }
  static la_int64_t skip(struct archive *, void *self, la_int64_t request) {
    auto *s = static_cast<PositionedSource *>(self);
    const uint64_t left = s->file->size() > s->at ? s->file->size() - s->at : 0;
    const auto n = static_cast<la_int64_t>(std::min<uint64_t>(static_cast<uint64_t>(std::max<la_int64_t>(request, 0)), left));
    s->at += static_cast<uint64_t>(n);
    return n;
  }
  static la_int64_t seek(struct archive *, void *self, la_int64_t offset, int whence) {
    auto *s = static_cast<PositionedSource *>(self);
    const la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<la_int64_t>(s->at)
                                                                        : static_cast<la_int64_t>(s->file->size());
    if (base + offset < 0) return ARCHIVE_FATAL;
    s->at = static_cast<uint64_t>(base + offset);
    return base + offset;
  }
};

// One open reader over the volumes, with what is needed for the progress bar.
struct Reader {
  // Declared before the reader, which may still read them while it is freed.
  codecs::FileSource file;  // a single volume, opened as every library opens untrusted paths
  PositionedSource positioned;
  std::unique_ptr<DecodedSource> decoded;
  ArchivePtr a;
  uint64_t totalBytes = 0;
  std::string error;
  int lastDataStatus = ARCHIVE_OK;  // of the last data read that did not end well

  [[nodiscard]] uint64_t doneBytes() const {
    if (decoded) return decoded->stream->consumed();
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
  const StreamKind kind = setup.ownStreamDecoders && volumes.size() == 1 ? OwnStreamKind(volumes[0]) : StreamKind::None;
  if (kind != StreamKind::None) {
    auto stream = OpenDecodedStream(kind, volumes[0]);
    if (!stream) {
      reader.error = "not a readable file: " + volumes[0];
      return false;
    }
    reader.decoded = std::make_unique<DecodedSource>(DecodedSource{std::move(stream)});
    r = archive_read_open(a, reader.decoded.get(), nullptr, &DecodedSource::read, nullptr);
  } else if (volumes.size() == 1) {
    if (!reader.file.open(volumes[0])) {
      reader.error = "not a readable file: " + volumes[0];
      return false;
    }
    if (setup.tarDataByPosition) {
      reader.positioned.file = &reader.file;
      archive_read_set_read_callback(a, &PositionedSource::read);
      archive_read_set_skip_callback(a, &PositionedSource::skip);
      archive_read_set_seek_callback(a, &PositionedSource::seek);
      archive_read_set_callback_data(a, &reader.positioned);
      r = archive_read_open1(a);
    } else {
      r = archive_read_open_fd(a, reader.file.fd(), kBlockSize);
    }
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
  if (archive_format(a) == ARCHIVE_FORMAT_RAW && setup.rawOnlyWhenCompressed && !reader.decoded) {
    bool compressed = false;
    for (int i = 0; i < archive_filter_count(a); ++i)
      if (archive_filter_code(a, i) != ARCHIVE_FILTER_NONE) compressed = true;
    if (!compressed) return false;
  }
  return !setup.acceptFirstHeader || setup.acceptFirstHeader(a, entry);
}

// The stream passed through a decompressor (ours or libarchive's): its one checksum comes only at the very end.
bool ThroughDecompressor(const Reader &reader) {
  if (reader.decoded) return true;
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
  if (setup.refine) setup.refine(a, entry, info);
  return info;
}

// Where a member's data goes: a file, memory (read ahead of its writing), or nowhere (null: a check).
using DataSink = std::function<bool(const void *, size_t)>;

// Writes zeros from written up to offset (only counts them without a sink: a check).
bool FillHole(const DataSink *sink, la_int64_t &written, la_int64_t offset) {
  static const char kZeros[64 * 1024] = {};
  while (written < offset) {
    size_t n = static_cast<size_t>(std::min<la_int64_t>(offset - written, sizeof kZeros));
    if (sink != nullptr && !(*sink)(kZeros, n)) return false;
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

// A tar read straight from one file, no compression: a regular member's data lies in the file as it is,
// right after its header, so it is read by position (on the pool's workers, or not at all in a check) and the
// walk passes over it without reading it.
bool StoredInFile(const ReaderSetup &setup, const Reader &reader) {
  struct archive *a = reader.a.get();
  return setup.tarDataByPosition && !setup.dataCheck && !setup.ownData && !setup.parallelData && !reader.decoded &&
         reader.positioned.file != nullptr && archive_filter_count(a) == 1 &&
         archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE &&
         (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
}

// Where a plain member's data starts in that file, or -1 when it is not one to read by position: a sparse
// member (its holes are libarchive's to fill), one whose size is unknown, or one the file ends within (libarchive
// reads that one, and tells where the data ends early, as before).
la_int64_t StoredDataOffset(const Reader &reader, struct archive_entry *entry) {
  struct archive *a = reader.a.get();
  if (archive_entry_filetype(entry) != AE_IFREG || !archive_entry_size_is_set(entry) ||
      archive_entry_sparse_count(entry) != 0 || IsEncrypted(entry))
    return -1;
  const la_int64_t at = archive_filter_bytes(a, 0);
  const la_int64_t size = archive_entry_size(entry);
  if (at < 0 || size < 0 || static_cast<uint64_t>(at) + static_cast<uint64_t>(size) > reader.file.size()) return -1;
  return at;
}

// The member's bytes [at, at + size) of the archive file, read by whichever thread runs it.
MemberDecode ReadStored(int fd, la_int64_t at, la_int64_t size) {
  return [fd, at, size](const std::function<bool(const void *, size_t)> &sink, std::string &why) {
    constexpr size_t kStep = 1 << 20;
    std::vector<char> buffer(static_cast<size_t>(std::min<la_int64_t>(size, kStep)));
    for (la_int64_t done = 0; done < size;) {
      const ssize_t n = pread(fd, buffer.data(), static_cast<size_t>(std::min<la_int64_t>(size - done, kStep)), at + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        why = n == 0 ? "Truncated tar archive" : std::strerror(errno);
        return DecodeEnd::Other;
      }
      if (!sink(buffer.data(), static_cast<size_t>(n))) return DecodeEnd::OutputFailed;
      done += n;
    }
    return DecodeEnd::Whole;
  };
}

// Reads the current member's data to its end into sink (nowhere when null: a check), holes of sparse members
// as zeros, moving the progress window on every block; the library's own check of the data sees every byte.
// why says what was wrong with damaged data.
DataEnd CopyMemberData(const ReaderSetup &setup, Reader &reader, struct archive_entry *entry, const std::string &name,
                       const DataSink *output, Interaction &interaction, std::string &why) {
  struct archive *a = reader.a.get();
  const std::unique_ptr<DataCheck> check = setup.dataCheck ? setup.dataCheck(a, entry) : nullptr;
  const DataSink checked = [&check, output](const void *p, size_t n) {
    check->update(p, n);
    return output == nullptr || (*output)(p, n);
  };
  const DataSink *sink = check ? &checked : output;
  reader.lastDataStatus = ARCHIVE_OK;
  // A walk reading record by record reads a member's data in whole blocks.
  struct Blocks {
    PositionedSource &source;
    size_t was;
    ~Blocks() { source.block = was; }
  } blocks{reader.positioned, reader.positioned.block};
  reader.positioned.block = kBlockSize;
  la_int64_t written = 0;
  for (;;) {
    const void *buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int d = archive_read_data_block(a, &buf, &size, &offset);
    if (d == ARCHIVE_EOF) {
      if (EndsEarly(reader, entry, std::max(written, offset))) return DataEnd::Truncated;
      if (!FillHole(sink, written, offset)) return DataEnd::WriteFailed;
      return check && !check->sound(why) ? DataEnd::Damaged : DataEnd::Whole;
    }
    if (d != ARCHIVE_OK) {
      // Warnings included: a CRC mismatch arrives as one, after the bad data.
      reader.lastDataStatus = d;
      why = ErrorText(a, "damaged data");
      return DataEnd::Damaged;
    }
    if (!FillHole(sink, written, offset)) return DataEnd::WriteFailed;
    written += static_cast<la_int64_t>(size);
    if (sink != nullptr && size > 0 && !(*sink)(buf, size)) return DataEnd::WriteFailed;
    if (!interaction.progress(name, reader.doneBytes(), reader.totalBytes)) return DataEnd::Cancelled;
  }
}

DataEnd CopyMemberData(const ReaderSetup &setup, Reader &reader, struct archive_entry *entry, const std::string &name,
                       MemberFile *file, Interaction &interaction, std::string &why) {
  if (file == nullptr)
    return CopyMemberData(setup, reader, entry, name, static_cast<const DataSink *>(nullptr), interaction, why);
  const DataSink sink = [file](const void *p, size_t n) { return file->write(p, n); };
  return CopyMemberData(setup, reader, entry, name, &sink, interaction, why);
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

// Members this small are read ahead into memory and written by the pool's workers; bigger ones (and members a
// library decodes itself, and lone compressed files) are written on this thread once the pool has drained.
constexpr la_int64_t kReadAheadLimit = 4 << 20;

// One extraction: the header loop, each member settled in one place, and the stream's verdict at the end.
// The walk and the reading stay on this thread; the files are written by a MemberPool, which keeps every
// question, note and rename in member order.
class Extraction {
 public:
  Extraction(const ReaderSetup &setup, Reader &reader, OutputFolder &out, Interaction &interaction, Outcome &outcome)
      : m_setup(setup), m_reader(reader), m_a(reader.a.get()), m_out(out), m_interaction(interaction),
        m_outcome(outcome) {}

  void run() {
    while (!m_outcome.stopped() && !m_walkEnded) {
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

  // Said at this point of the member order: after the members before it have taken their turn.
  void say(Status status, int code, const std::string &text) {
    if (!m_pool) {
      m_outcome.note(status, code, text);
      return;
    }
    m_pool->atTurn([this, status, code, text] { m_outcome.note(status, code, text); });
  }

  MemberPool &pool() {
    if (!m_pool)
      m_pool = std::make_unique<MemberPool>(m_out, m_interaction, m_outcome, m_reader.totalBytes, 0, m_deferCommits);
    return *m_pool;
  }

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
      say(Status::Fatal, m_first ? kErrorArchive : HeaderFailureCode(m_a, nullptr), ErrorText(m_a, "damaged archive"));
      return Header::End;
    }
    if (r == ARCHIVE_RETRY) {
      // libarchive skips a damaged header and looks for the next one; what it skipped is lost.
      m_damaged = true;
      say(Status::Failed, kErrorDamaged, ErrorText(m_a, "damaged header"));
      return Header::Skip;
    }
    if (m_first) {
      if (!Accepted(m_setup, m_reader, entry)) {
        m_outcome.note(Status::Fatal, kErrorArchive, "not an archive of this kind");
        return Header::End;
      }
      m_deferCommits = m_setup.wholeStreamChecksum && archive_format(m_a) != ARCHIVE_FORMAT_RAW &&
                       ThroughDecompressor(m_reader);
      m_stored = StoredInFile(m_setup, m_reader);
      // From here on the walk reads headers only: one record at a time, the data passed over.
      if (m_stored) m_reader.positioned.block = kRecord;
      m_first = false;
    }
    if (r == ARCHIVE_FAILED) {
      m_damaged = true;
      say(Status::Failed, HeaderFailureCode(m_a, entry), ErrorText(m_a, "unreadable member"));
      return Header::Skip;
    }
    if (r == ARCHIVE_WARN) {
      const std::string warning = ErrorText(m_a, "warning");
      if (m_pool)
        m_pool->atTurn([this, warning] { m_outcome.info(warning); });
      else
        m_outcome.info(warning);
    }
    return Header::Member;
  }

  void member(struct archive_entry *entry) {
    bool escaped = false;
    const MemberInfo info = DescribeEntry(m_setup, m_a, entry, escaped);
    MemberPool &members = pool();
    if (escaped) say(Status::Warning, kResultOk, info.name + ": name kept with escaped bytes");
    if (IsEncrypted(entry)) {
      say(Status::Skipped, kErrorUnsupported, info.name + ": encrypted member, not extracted");
      return;
    }
    if (!members.progress(info.name, m_reader.doneBytes())) return;  // the cancel is noted
    if (info.kind != MemberKind::File) {
      if (m_deferCommits && info.kind == MemberKind::Hardlink)
        members.atTurn([this, info] { m_out.deferLink(info); });
      else
        members.entry(info);
      return;
    }
    if (m_stored) {
      if (const la_int64_t at = StoredDataOffset(m_reader, entry); at >= 0) {
        PoolFile file;
        file.info = info;
        file.decode = ReadStored(m_reader.file.fd(), at, archive_entry_size(entry));
        file.position = static_cast<uint64_t>(at + archive_entry_size(entry));
        file.damaged = [this, name = info.name](const std::string &why) { noteDamage(DataEnd::Damaged, name, why, true); };
        members.file(std::move(file));
        return;
      }
    }
    if (m_setup.parallelData) {
      auto broken = std::make_shared<bool>(false);
      if (MemberDecode decode = m_setup.parallelData(m_a, entry, broken)) {
        PoolFile file;
        file.info = info;
        file.decode = std::move(decode);
        file.position = m_reader.doneBytes();
        file.damaged = [this, name = info.name, broken](const std::string &why) {
          noteDamage(DataEnd::Damaged, name, why, *broken);
        };
        members.file(std::move(file));
        return;
      }
    }
    std::unique_ptr<OwnMemberData> own = m_setup.ownData ? m_setup.ownData(m_a, entry) : nullptr;
    if (!own && archive_format(m_a) != ARCHIVE_FORMAT_RAW && archive_entry_size_is_set(entry) &&
        archive_entry_size(entry) <= kReadAheadLimit) {
      readAhead(entry, info);
      return;
    }
    members.drain();
    if (m_outcome.stopped()) return;
    auto file = m_out.beginFile(info);
    if (!file) return;  // refused or kept (noted); a Cancel answer ends the loop through the outcome
    std::string why;
    const DataEnd end = own ? CopyOwnData(*own, m_reader, info.name, file.get(), m_interaction, why)
                            : CopyMemberData(m_setup, m_reader, entry, info.name, file.get(), m_interaction, why);
    settle(end, std::move(file), info.name, why);
  }

  // The member's data read now, written by a worker at the pool's pace; how it ended is told at its turn.
  void readAhead(struct archive_entry *entry, const MemberInfo &info) {
    auto data = std::make_shared<std::string>();
    data->reserve(static_cast<size_t>(archive_entry_size(entry)));
    const DataSink sink = [&data](const void *p, size_t n) {
      data->append(static_cast<const char *>(p), n);
      return true;
    };
    std::string why;
    const DataEnd end = CopyMemberData(m_setup, m_reader, entry, info.name, &sink, m_interaction, why);
    if (end == DataEnd::Cancelled) {
      m_outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
      return;
    }
    const bool broken = end == DataEnd::Damaged && m_reader.lastDataStatus == ARCHIVE_FATAL;
    if (broken) m_walkEnded = true;  // the reader cannot go on; one after another would stop here too
    PoolFile file;
    file.info = info;
    file.heldBytes = data->size();
    file.position = m_reader.doneBytes();
    file.decode = [data, end](const std::function<bool(const void *, size_t)> &out, std::string &) {
      if (end != DataEnd::Whole) return DecodeEnd::Other;
      constexpr size_t kStep = 1 << 20;
      for (size_t at = 0; at < data->size(); at += kStep)
        if (!out(data->data() + at, std::min(kStep, data->size() - at))) return DecodeEnd::OutputFailed;
      return DecodeEnd::Whole;
    };
    file.damaged = [this, name = info.name, end, why, broken](const std::string &) {
      noteDamage(end, name, why, broken);
    };
    pool().file(std::move(file));
  }

  void noteDamage(DataEnd end, const std::string &name, const std::string &why, bool broken) {
    m_damaged = true;
    if (end == DataEnd::Truncated) {
      m_outcome.note(Status::Failed, kErrorDamaged, name + ": data ends early (truncated, or a volume missing)");
      return;
    }
    m_outcome.note(broken ? Status::Fatal : Status::Failed, kErrorDamaged, name + ": " + why);
  }

  void settle(DataEnd end, std::unique_ptr<MemberFile> file, const std::string &name, const std::string &why) {
    if (end == DataEnd::Whole && m_deferCommits) {
      (void)m_out.defer(std::move(file));
      return;
    }
    if (SettleMember(end, *file, name, m_outcome) != MemberOutcome::NotWhole) return;
    noteDamage(end, name, why, m_reader.lastDataStatus == ARCHIVE_FATAL);
  }

  // With one checksum for all members, the stream is read to its very end before anything is kept.
  bool streamEndsSoundly() {
    if (!m_reader.decoded || m_reader.decoded->endsSoundly()) return true;
    m_damaged = true;
    m_outcome.note(Status::Failed, kErrorDamaged, m_reader.decoded->stream->error());
    return false;
  }

  void finish() {
    if (m_pool) m_pool->drain();
    if (m_first && !m_endedBeforeAnyMember && !m_outcome.stopped() && m_outcome.worst() < Status::Skipped)
      m_outcome.note(Status::Fatal, kErrorArchive, "no member found: not an archive of this kind");
    const bool keep = !m_deferCommits || (m_reachedEnd && !m_damaged && !m_outcome.stopped() && streamEndsSoundly());
    if (m_deferCommits) {
      if (keep)
        (void)m_out.commitDeferred();
      else
        m_out.abandonDeferred();
    }
    m_pool.reset();
    m_out.finish();
  }

  const ReaderSetup &m_setup;
  Reader &m_reader;
  struct archive *m_a;
  OutputFolder &m_out;
  Interaction &m_interaction;
  Outcome &m_outcome;
  std::unique_ptr<MemberPool> m_pool;
  bool m_first = true;
  bool m_deferCommits = false;
  bool m_stored = false;  // members' data read by position from the archive file (StoredInFile)
  bool m_reachedEnd = false;
  bool m_damaged = false;
  bool m_endedBeforeAnyMember = false;
  bool m_walkEnded = false;
};

// Mode 2: every member's data read to its end and checked; members with a decoder of their own are checked
// side by side by a CheckPool while the walk goes on.
bool CheckMembers(const ReaderSetup &setup, const std::vector<std::string> &volumes, Reader &reader,
                  Interaction &interaction) {
  struct archive *a = reader.a.get();
  std::unique_ptr<CheckPool> pool;
  for (bool first = true;; first = false) {
    struct archive_entry *entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (first && EndedBeforeAnyMember(setup, reader, r)) {
      const ReaderSetup lone = LoneFileSetup(setup);
      Reader again;
      return OpenReader(lone, volumes, again) && CheckMembers(lone, volumes, again, interaction);
    }
    if (r == ARCHIVE_EOF)
      return !first && (!pool || pool->finish()) && (!reader.decoded || reader.decoded->endsSoundly());
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return false;
    if (first && !Accepted(setup, reader, entry)) return false;
    if (first && StoredInFile(setup, reader)) reader.positioned.block = kRecord;  // headers only from here
    if (IsEncrypted(entry)) return false;
    // Folders, links and the like carry no data to check (RAR 5 refuses to read any for a folder).
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != 0) continue;
    const std::string name = RawName(entry);
    const bool regular = archive_entry_filetype(entry) == AE_IFREG;
    // A plain tar's data can only be short, which the file's size already tells.
    if (StoredInFile(setup, reader) && StoredDataOffset(reader, entry) >= 0) {
      if (!interaction.progress(name, reader.doneBytes(), reader.totalBytes)) return false;
      continue;
    }
    if (MemberDecode decode = regular && setup.parallelData ? setup.parallelData(a, entry, nullptr) : nullptr) {
      if (!pool) pool = std::make_unique<CheckPool>(interaction, reader.totalBytes);
      if (!pool->add(name, std::move(decode), reader.doneBytes())) return false;
      continue;
    }
    if (pool && !pool->progress(name, reader.doneBytes())) return false;
    std::unique_ptr<OwnMemberData> own = setup.ownData && regular ? setup.ownData(a, entry) : nullptr;
    std::string why;
    const DataEnd end = own ? CopyOwnData(*own, reader, name, nullptr, interaction, why)
                            : CopyMemberData(setup, reader, entry, name, static_cast<const DataSink *>(nullptr),
                                             interaction, why);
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
