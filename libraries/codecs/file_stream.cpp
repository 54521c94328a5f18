// Hand-written: a RandomSource over an open file descriptor (pread), so archives are read without copying.
#include "libraries/codecs/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zt::codecs {

FileSource::~FileSource() { close(); }

int OpenRegularFile(const std::string &path, uint64_t *size) {
  // O_NONBLOCK keeps open() itself from hanging on a FIFO; the type test below then refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

bool FileSource::open(const std::string &path) {
  close();
  m_fd = OpenRegularFile(path, &m_size);
  if (m_fd < 0) m_size = 0;
  return m_fd >= 0;
}

void FileSource::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_size = 0;
}

long FileSource::readAt(uint64_t offset, uint8_t *buf, size_t n) {
  if (m_fd < 0) return -1;
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(m_fd, buf + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

std::optional<std::string> ReadHead(const std::string &path, size_t n) {
  FileSource file;
  if (!file.open(path)) return std::nullopt;
  std::string head(static_cast<size_t>(std::min<uint64_t>(n, file.size())), '\0');
  long got = file.readAt(0, reinterpret_cast<uint8_t *>(head.data()), head.size());
  if (got < 0) return std::nullopt;
  head.resize(static_cast<size_t>(got));
  return head;
}

}  // namespace zt::codecs
