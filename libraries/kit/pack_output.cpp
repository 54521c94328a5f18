#include "libraries/kit/pack_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace zt::kit {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace

NewArchiveFile::~NewArchiveFile() {
  if (!m_committed) removeTemporary();
  if (m_dirFd >= 0) ::close(m_dirFd);
}

void NewArchiveFile::removeTemporary() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_tempName.empty() && m_dirFd >= 0) unlinkat(m_dirFd, m_tempName.c_str(), 0);
  m_tempName.clear();
}

bool NewArchiveFile::fail(int code, const std::string &what, int error) {
  if (!m_failed && m_outcome)
    m_outcome->note(Status::Fatal, code, what + (error ? " (" + ErrnoText(error) + ")" : std::string()));
  m_failed = true;
  return false;
}

bool NewArchiveFile::create(const std::string &archivePath, Outcome &outcome) {
  m_outcome = &outcome;
  m_path = archivePath;
  std::string folder = ".";
  m_leaf = archivePath;
  if (size_t slash = archivePath.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : archivePath.substr(0, slash);
    m_leaf = archivePath.substr(slash + 1);
  }
  if (m_leaf.empty() || m_leaf == "." || m_leaf == "..")
    return fail(kErrorOutputFolder, archivePath + ": not a file name for the archive", 0);
  m_dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_dirFd < 0) return fail(kErrorOutputFolder, folder + ": the archive's folder cannot be used", errno);
  struct stat st {};
  if (fstatat(m_dirFd, m_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
    return fail(kErrorNotOverwritten, archivePath + ": already exists and is not replaced", 0);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, ".zt-%012llx.tmp", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    // 0666 less the umask: the archive gets the permissions of any new file of the user's.
    m_fd = openat(m_dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_fd >= 0) m_tempName = name;
    else if (errno != EEXIST) break;
  }
  if (m_fd < 0) return fail(kErrorOutputFolder, folder + ": cannot write the archive there", errno);
  return true;
}

bool NewArchiveFile::write(const void *data, size_t size) {
  if (m_failed || m_fd < 0) return false;
  const auto *p = static_cast<const uint8_t *>(data);
  while (size > 0) {
    ssize_t n = ::write(m_fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(kErrorWrite, m_path + ": cannot write the archive", n < 0 ? errno : ENOSPC);
    p += n;
    size -= static_cast<size_t>(n);
    m_size += static_cast<uint64_t>(n);
  }
  return true;
}

bool NewArchiveFile::writeAt(uint64_t offset, const void *data, size_t size) {
  if (m_failed || m_fd < 0) return false;
  const auto *p = static_cast<const uint8_t *>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(m_fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(kErrorWrite, m_path + ": cannot write the archive", n < 0 ? errno : ENOSPC);
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool NewArchiveFile::truncate(uint64_t size) {
  if (m_failed || m_fd < 0) return false;
  if (size > m_size) return fail(kErrorWrite, m_path + ": cannot shorten the archive beyond its end", EINVAL);
  if (ftruncate(m_fd, static_cast<off_t>(size)) != 0 || lseek(m_fd, static_cast<off_t>(size), SEEK_SET) < 0)
    return fail(kErrorWrite, m_path + ": cannot write the archive", errno);
  m_size = size;
  return true;
}

bool NewArchiveFile::commit() {
  if (m_failed || m_fd < 0) return false;
  int fd = m_fd;
  m_fd = -1;
  // close() is where a network file system reports a write that did not reach the disk.
  if (::close(fd) != 0) {
    fail(kErrorWrite, m_path + ": cannot write the archive", errno);
    removeTemporary();
    return false;
  }
  if (renameat2(m_dirFd, m_tempName.c_str(), m_dirFd, m_leaf.c_str(), RENAME_NOREPLACE) != 0) {
    int e = errno;
    bool done = false;
    // File systems without RENAME_NOREPLACE: a hard link refuses a taken name just the same.
    if ((e == EINVAL || e == ENOSYS) && linkat(m_dirFd, m_tempName.c_str(), m_dirFd, m_leaf.c_str(), 0) == 0) {
      unlinkat(m_dirFd, m_tempName.c_str(), 0);
      done = true;
    }
    if (!done) {
      if (e == EINVAL || e == ENOSYS) e = errno;
      fail(e == EEXIST ? kErrorNotOverwritten : kErrorWrite,
           m_path + (e == EEXIST ? ": was created meanwhile and is not replaced" : ": cannot name the archive"),
           e == EEXIST ? 0 : e);
      removeTemporary();
      return false;
    }
  }
  m_tempName.clear();
  m_committed = true;
  return true;
}

bool PackProgress::advance(std::string_view member, uint64_t bytes) {
  if (m_cancelled) return false;
  m_done += bytes;
  if (member.data() != m_lastMember.data() && member != m_lastMember) m_lastMember.assign(member);
  if (!m_interaction.progress(m_lastMember, m_done, m_total)) {
    m_cancelled = true;
    m_outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
    return false;
  }
  return true;
}

}  // namespace zt::kit
