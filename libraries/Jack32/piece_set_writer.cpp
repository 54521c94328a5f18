// Writes a set of new files into one folder so that either all of them appear under their final names or
// none does (see the header).
#include "libraries/Jack32/piece_set_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace zt::jack {

namespace {
mode_t CurrentUmask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}
}  // namespace

PieceSetWriter::~PieceSetWriter() {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_committed) removeAll();
  if (m_dirFd >= 0) ::close(m_dirFd);
}

void PieceSetWriter::fail(const std::string &what, int code) {
  m_outcome.note(kit::Status::Fatal, code, what);
}

void PieceSetWriter::removeAll() {
  if (m_dirFd < 0) return;
  for (const Entry &e : m_entries)
    if (!e.temp.empty()) unlinkat(m_dirFd, e.temp.c_str(), 0);
  for (const std::string &name : m_renamed) unlinkat(m_dirFd, name.c_str(), 0);
  m_entries.clear();
  m_renamed.clear();
}

bool PieceSetWriter::openFolder(const std::string &folder, bool create) {
  m_folder = folder;
  if (create && !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  m_dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_dirFd < 0 || faccessat(m_dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    fail("cannot write into the folder " + folder, kit::kErrorOutputFolder);
    return false;
  }
  return true;
}

bool PieceSetWriter::mayWrite(const std::vector<std::string> &finalNames, bool keepIsFailure) {
  bool all = false;
  for (const std::string &name : finalNames) {
    struct stat st {};
    if (fstatat(m_dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      fail(m_folder + "/" + name + ": a folder of that name is in the way", kit::kErrorWrite);
      return false;
    }
    if (all) continue;
    switch (m_interaction.askOverwrite(m_folder + "/" + name)) {
      case kit::OverwriteAnswer::Yes:
        break;
      case kit::OverwriteAnswer::YesToAll:
        all = true;
        break;
      case kit::OverwriteAnswer::No:
        if (!keepIsFailure && m_interaction.interactive())
          m_outcome.info(m_folder + "/" + name + ": kept the existing file");
        else
          m_outcome.note(kit::Status::Fatal, kit::kErrorNotOverwritten, m_folder + "/" + name + ": exists; kept");
        return false;
      case kit::OverwriteAnswer::Cancel:
        m_outcome.note(kit::Status::Fatal, kit::kErrorCancelled, "cancelled");
        return false;
    }
    m_replace = true;
  }
  return true;
}

bool PieceSetWriter::begin(const std::string &finalName, uint32_t mode) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  if (m_fd >= 0 && !close()) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ".zt-%012llx.tmp", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    int fd = openat(m_dirFd, buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      m_fd = fd;
      m_entries.push_back(Entry{buf, finalName, mode});
      return true;
    }
    if (errno != EEXIST) break;
  }
  fail(m_folder + "/" + finalName + ": cannot be written: " + std::strerror(errno), kit::kErrorWrite);
  return false;
}

bool PieceSetWriter::write(const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = ::write(m_fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(m_folder + "/" + m_entries.back().final + ": cannot be written: " + std::strerror(errno), kit::kErrorWrite);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PieceSetWriter::failWrite(int error) {
  fail(m_folder + "/" + (m_entries.empty() ? std::string() : m_entries.back().final) +
           ": cannot be written: " + std::strerror(error),
       kit::kErrorWrite);
}

bool PieceSetWriter::copyIn(CopyRequest request, uint32_t *crc, const std::string &readFailure) {
  request.destination = m_fd;
  int error = 0;
  switch (CopyWithCrc(request, crc, &error)) {
    case CopyResult::Ok:
      return true;
    case CopyResult::ReadError:
      m_outcome.note(kit::Status::Fatal, kit::kErrorArchive, readFailure + ": " + std::strerror(error));
      return false;
    case CopyResult::WriteError:
      failWrite(error);
      return false;
    case CopyResult::Cancelled:
      m_outcome.note(kit::Status::Fatal, kit::kErrorCancelled, "cancelled");
      return false;
  }
  return false;
}

bool PieceSetWriter::close() {
  if (m_fd < 0) return true;
  int fd = m_fd;
  m_fd = -1;
  (void)fchmod(fd, static_cast<mode_t>(m_entries.back().mode) & ~CurrentUmask());
  if (::close(fd) != 0) {
    fail(m_folder + "/" + m_entries.back().final + ": cannot be written: " + std::strerror(errno), kit::kErrorWrite);
    return false;
  }
  return true;
}

bool PieceSetWriter::patch(size_t index, uint64_t offset, const void *data, size_t size) {
  if (index >= m_entries.size()) return false;
  int fd = openat(m_dirFd, m_entries[index].temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = fd >= 0 && pwrite(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) fail(m_folder + "/" + m_entries[index].final + ": cannot be written: " + std::strerror(errno), kit::kErrorWrite);
  return ok;
}

bool PieceSetWriter::commit() {
  if (!close()) return false;
  for (Entry &e : m_entries) {
    int r;
    if (m_replace) {
      r = renameat(m_dirFd, e.temp.c_str(), m_dirFd, e.final.c_str());
    } else {
      // Nobody allowed replacing anything: a file that appeared meanwhile is never replaced.
      r = renameat2(m_dirFd, e.temp.c_str(), m_dirFd, e.final.c_str(), RENAME_NOREPLACE);
    }
    if (r != 0) {
      fail(m_folder + "/" + e.final + ": cannot be put in place: " + std::strerror(errno), kit::kErrorWrite);
      removeAll();
      return false;
    }
    m_renamed.push_back(e.final);
    e.temp.clear();
  }
  m_committed = true;
  return true;
}

}  // namespace zt::jack
