#include "libraries/kit/libarchive_members.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

#include "libraries/codecs/file_stream.h"
#include "libraries/kit/locale_scope.h"

namespace zt::kit {

struct MembersReadAlongside::Shared {
  std::string archive;
  std::function<void(struct archive *)> configure;
};

namespace {

constexpr size_t kBlockSize = 128 * 1024;

// One worker's reader, and where it stands: the data start of the member it read the header of last (both
// readers count the same bytes, so the walk's figure names the member).
struct WorkerReader {
  std::shared_ptr<MembersReadAlongside::Shared> owner;
  codecs::FileSource file;
  struct archive *a = nullptr;
  struct archive_entry *entry = nullptr;
  int64_t dataStart = -1;
  ~WorkerReader() {
    if (a != nullptr) archive_read_free(a);
  }
};

thread_local std::unique_ptr<WorkerReader> t_reader;

bool Open(WorkerReader &r) {
  if (!r.file.open(r.owner->archive)) return false;
  r.a = archive_read_new();
  if (r.owner->configure) r.owner->configure(r.a);
  return archive_read_open_fd(r.a, r.file.fd(), kBlockSize) == ARCHIVE_OK;
}

// This thread's reader standing at the member whose data starts at dataStart; null when it cannot get there.
WorkerReader *ReaderAt(const std::shared_ptr<MembersReadAlongside::Shared> &shared, int64_t dataStart) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::unique_ptr<WorkerReader> &r = t_reader;
    if (!r || r->owner != shared || r->dataStart >= dataStart || attempt > 0) {
      r = std::make_unique<WorkerReader>();
      r->owner = shared;
      if (!Open(*r)) return nullptr;
    }
    while (r->dataStart < dataStart) {
      const int h = archive_read_next_header(r->a, &r->entry);
      if (h != ARCHIVE_OK && h != ARCHIVE_WARN) return nullptr;
      r->dataStart = archive_filter_bytes(r->a, 0);
    }
    if (r->dataStart == dataStart) return r.get();
  }
  return nullptr;
}

}  // namespace

MembersReadAlongside::MembersReadAlongside(std::string archive, std::function<void(struct archive *)> configure)
    : m_shared(std::make_shared<Shared>(Shared{std::move(archive), std::move(configure)})) {}

MembersReadAlongside::~MembersReadAlongside() = default;

MemberDecode MembersReadAlongside::operator()(struct archive *a, struct archive_entry *entry,
                                              std::shared_ptr<bool> broken) {
  const int64_t dataStart = archive_filter_bytes(a, 0);
  if (dataStart <= 0 || !archive_entry_size_is_set(entry)) return nullptr;
  const int64_t size = archive_entry_size(entry);
  return [shared = m_shared, dataStart, size, broken](const std::function<bool(const void *, size_t)> &sink,
                                                      std::string &why) {
    LocaleScope utf8;  // names in the worker's headers are converted as in the walk's
    WorkerReader *r = ReaderAt(shared, dataStart);
    if (r == nullptr) {
      why = "the member cannot be read again";
      return DecodeEnd::Other;
    }
    int64_t written = 0;
    for (;;) {
      const void *buf = nullptr;
      size_t n = 0;
      la_int64_t offset = 0;
      const int d = archive_read_data_block(r->a, &buf, &n, &offset);
      if (d == ARCHIVE_EOF) break;
      if (d != ARCHIVE_OK) {
        // Warnings included: a CRC mismatch arrives as one, after the bad data.
        const char *e = archive_error_string(r->a);
        why = e ? e : "damaged data";
        if (d == ARCHIVE_FATAL && broken) *broken = true;
        t_reader.reset();
        return DecodeEnd::Other;
      }
      if (offset > written) {
        why = "unexpected hole in the data";
        return DecodeEnd::Other;
      }
      if (n > 0 && !sink(buf, n)) return DecodeEnd::OutputFailed;
      written += static_cast<int64_t>(n);
    }
    if (written != size) {
      why = "data ends early (truncated, or a volume missing)";
      return DecodeEnd::Other;
    }
    return DecodeEnd::Whole;
  };
}

}  // namespace zt::kit
