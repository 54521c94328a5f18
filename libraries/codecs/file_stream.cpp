// Hand-written: a RandomSource over an open file descriptor (pread), so archives are read without copying.
#include "libraries/codecs/file_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zt::codecs {

FileSource::~FileSource() { close(); }

bool FileSource::open(const std::string &path) {
  close();
  // O_NONBLOCK keeps open() itself from hanging on a FIFO; the type test below then refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  m_fd = fd;
  m_size = static_cast<uint64_t>(st.st_size);
  return true;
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

}  // namespace zt::codecs
