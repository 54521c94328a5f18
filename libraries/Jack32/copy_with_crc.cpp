// Moving payload bytes between files at the speed of cat (see the header).
#include "libraries/Jack32/copy_with_crc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "libraries/codecs/crc32.h"

namespace zt::jack {

namespace {

// Small enough that the progress window keeps painting on slow media.
constexpr size_t kStep = 4u << 20;

bool WriteAll(int fd, const uint8_t *p, size_t n, int *error) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

struct Stamp {
  off_t size = -1;
  timespec mtime{};
  bool operator==(const Stamp &o) const {
    return size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

Stamp StampOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {};
  return Stamp{st.st_size, st.st_mtim};
}

// Reads [offset, offset + length) of fd and sums it; stops early when told to.
struct Summer {
  const CopyRequest &r;
  std::atomic<bool> &stop;
  uint32_t crc = 0;
  int error = 0;
  bool ok = true;
  void operator()() {
    std::vector<uint8_t> buf(1u << 20);
    uint64_t done = 0;
    while (done < r.length && !stop.load(std::memory_order_relaxed)) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), r.length - done));
      ssize_t got = pread(r.source, buf.data(), want, static_cast<off_t>(r.offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error = got < 0 ? errno : EIO;
        ok = false;
        return;
      }
      crc = codecs::Crc32(crc, buf.data(), static_cast<size_t>(got));
      if (r.alsoSee) r.alsoSee(buf.data(), static_cast<size_t>(got));
      done += static_cast<uint64_t>(got);
    }
  }
};

// Without copies in the kernel: plain reads into a buffer, CRC, write.
CopyResult CopyByReading(const CopyRequest &r, uint32_t *crc, int *error) {
  std::vector<uint8_t> buf(1u << 20);
  uint64_t done = 0;
  while (done < r.length) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), r.length - done));
    ssize_t got = pread(r.source, buf.data(), want, static_cast<off_t>(r.offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = got < 0 ? errno : EIO;
      return CopyResult::ReadError;
    }
    *crc = codecs::Crc32(*crc, buf.data(), static_cast<size_t>(got));
    if (r.alsoSee) r.alsoSee(buf.data(), static_cast<size_t>(got));
    if (!WriteAll(r.destination, buf.data(), static_cast<size_t>(got), error)) return CopyResult::WriteError;
    done += static_cast<uint64_t>(got);
    if (r.progress && !r.progress(done)) return CopyResult::Cancelled;
  }
  return CopyResult::Ok;
}

// Copies [done, length) of the request in the kernel; *fallback when the very first call says this pair
// of files cannot be copied so (nothing was copied then).
CopyResult KernelCopy(const CopyRequest &r, uint64_t done, uint64_t stopAt, bool *fallback, int *error) {
  loff_t at = static_cast<loff_t>(r.offset + done);
  while (done < stopAt) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kStep, stopAt - done));
    ssize_t c = copy_file_range(r.source, &at, r.destination, nullptr, want, 0);
    if (c < 0) {
      if (errno == EINTR) continue;
      if (done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                        errno == EBADF || errno == ETXTBSY)) {
        *fallback = true;
        return CopyResult::WriteError;
      }
      *error = errno;
      return errno == EIO ? CopyResult::ReadError : CopyResult::WriteError;
    }
    if (c == 0) {  // the source ended early
      *error = EIO;
      return CopyResult::ReadError;
    }
    done += static_cast<uint64_t>(c);
    if (r.progress && !r.progress(done)) return CopyResult::Cancelled;
  }
  return CopyResult::Ok;
}

}  // namespace

CopyResult CopyWithCrc(const CopyRequest &r, uint32_t *crc, int *error) {
  *crc = 0;
  *error = 0;
  if (r.length == 0) return CopyResult::Ok;
  const Stamp before = StampOf(r.source);
  // The first step alone tells whether the kernel copies between these two files at all.
  const uint64_t first = std::min<uint64_t>(kStep, r.length);
  bool fallback = false;
  CopyResult result = KernelCopy(r, 0, first, &fallback, error);
  if (fallback) return CopyByReading(r, crc, error);
  std::atomic<bool> stop{false};
  Summer summer{r, stop};
  std::thread thread(std::ref(summer));
  if (result == CopyResult::Ok) result = KernelCopy(r, first, r.length, &fallback, error);
  if (result != CopyResult::Ok) stop = true;
  thread.join();
  if (result != CopyResult::Ok) return result;
  if (!summer.ok) {
    *error = summer.error;
    return CopyResult::ReadError;
  }
  if (!(StampOf(r.source) == before)) {
    *error = EIO;
    return CopyResult::ReadError;
  }
  *crc = summer.crc;
  return CopyResult::Ok;
}

}  // namespace zt::jack
