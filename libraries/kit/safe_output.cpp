#include "libraries/kit/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace zt::kit {
namespace {

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string> &parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i) out.push_back('/');
    out += parts[i];
  }
  return out;
}

mode_t CurrentUmask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

void ApplyTimes(int fd, const MemberInfo &info) {
  if (!info.mtime) return;
  timespec times[2] = {info.atime ? *info.atime : *info.mtime, *info.mtime};
  (void)futimens(fd, times);
}

// Creates a fresh temporary name in dirFd; the name starts with '.' so a file manager hides it meanwhile.
int CreateTemp(int dirFd, std::string &name, bool directorySymlink = false) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ".zt-%012llx.tmp", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    name = buf;
    if (directorySymlink) return 0;
    int fd = openat(dirFd, buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Renames within one folder. Without permission to replace, an existing name is never replaced.
bool RenameInto(int dirFd, const std::string &from, const std::string &to, bool replace) {
  if (!replace) {
    if (renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name just the same.
    if (linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return false;
    unlinkat(dirFd, from.c_str(), 0);
    return true;
  }
  return renameat(dirFd, from.c_str(), dirFd, to.c_str()) == 0;
}

}  // namespace

std::optional<std::string> SafeRelativePath(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  for (auto &p : SplitComponents(name)) {
    if (p == ".") continue;
    if (p == "..") return std::nullopt;
    parts.push_back(std::move(p));
  }
  if (parts.empty()) return std::nullopt;
  const std::string &first = parts.front();
  if (first.size() >= 2 && first[1] == ':' && std::isalpha(static_cast<unsigned char>(first[0])))
    return std::nullopt;
  return Join(parts, parts.size());
}

std::string NormalizeFolderArgument(std::string_view folder) {
  std::string out(folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// --- MemberFile ---

MemberFile::~MemberFile() { abandon(); }

void MemberFile::abandon() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (m_dirFd >= 0) {
    if (!m_tempName.empty()) unlinkat(m_dirFd, m_tempName.c_str(), 0);
    close(m_dirFd);
    m_dirFd = -1;
  }
}

bool MemberFile::write(const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = ::write(m_fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_errno = errno;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool MemberFile::settleAndClose() {
  mode_t mode = m_info.hasMode ? (m_info.mode & 0777) : 0666;
  (void)fchmod(m_fd, (mode & ~m_umask) | 0400);
  ApplyTimes(m_fd, m_info);
  int fd = m_fd;
  m_fd = -1;
  if (close(fd) != 0) {
    m_errno = errno;
    return false;
  }
  return true;
}

bool MemberFile::commit() {
  if (m_fd < 0) return false;
  if (!settleAndClose()) return false;
  // m_replace was settled by the question before any byte was written.
  if (!RenameInto(m_dirFd, m_tempName, m_finalName, m_replace)) {
    m_errno = errno;
    return false;
  }
  m_tempName.clear();
  close(m_dirFd);
  m_dirFd = -1;
  return true;
}

bool MemberFile::closeForLater() {
  if (m_fd < 0) return false;
  if (!settleAndClose()) {
    abandon();
    return false;
  }
  close(m_dirFd);
  m_dirFd = -1;
  return true;
}

// --- OutputFolder ---

// A descriptor of a folder inside the output folder ("" = the output folder), links never followed; -1.
int OutputFolder::openFolder(const std::string &relative) {
  auto parent = openParent(relative.empty() ? std::string("x") : relative + "/x", false);
  return parent ? parent->fd : -1;
}

bool OutputFolder::defer(std::unique_ptr<MemberFile> file) {
  Deferred d{file->m_parentRelative, file->m_tempName, file->m_finalName, file->m_finalPath, file->m_replace};
  if (!file->closeForLater()) {
    refuse(d.finalPath, std::string("cannot write: ") + std::strerror(file->lastErrno()), kErrorWrite, Status::Fatal);
    return false;
  }
  file->m_tempName.clear();
  m_deferred.push_back(std::move(d));
  return true;
}

bool OutputFolder::commitDeferred() {
  bool ok = true;
  for (const auto &d : m_deferred) {
    int fd = openFolder(d.parentRelative);
    if (fd < 0 || !RenameInto(fd, d.tempName, d.finalName, d.replace)) {
      if (ok) refuse(d.finalPath, std::string("cannot write: ") + std::strerror(errno), kErrorWrite, Status::Fatal);
      if (fd >= 0) unlinkat(fd, d.tempName.c_str(), 0);
      ok = false;
    }
    if (fd >= 0) close(fd);
  }
  m_deferred.clear();
  auto links = std::move(m_deferredLinks);
  m_deferredLinks.clear();
  for (const auto &info : links) makeEntry(info);
  return ok;
}

void OutputFolder::abandonDeferred() {
  for (const auto &d : m_deferred) {
    int fd = openFolder(d.parentRelative);
    if (fd >= 0) {
      unlinkat(fd, d.tempName.c_str(), 0);
      close(fd);
    }
  }
  m_deferred.clear();
  m_deferredLinks.clear();
}

OutputFolder::OutputFolder(std::string folder, Interaction &interaction, Outcome &outcome)
    : m_folder(std::move(folder)), m_interaction(interaction), m_outcome(outcome), m_umask(CurrentUmask()) {}

OutputFolder::~OutputFolder() {
  abandonDeferred();
  if (m_rootFd >= 0) close(m_rootFd);
}

bool OutputFolder::open() {
  if (m_folder.empty()) {
    m_outcome.note(Status::Fatal, kErrorOutputFolder, "no output folder given");
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(m_folder, ec);
  m_rootFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_rootFd < 0) {
    m_outcome.note(Status::Fatal, kErrorOutputFolder, "cannot use the output folder " + m_folder);
    return false;
  }
  return true;
}

void OutputFolder::refuse(const std::string &name, std::string_view why, int code, Status status) {
  m_outcome.note(status, code, name + ": " + std::string(why));
}

std::optional<OutputFolder::Parent> OutputFolder::openParent(const std::string &relative, bool create) {
  auto parts = SplitComponents(relative);
  if (parts.empty()) return std::nullopt;
  int fd = dup(m_rootFd);
  if (fd < 0) return std::nullopt;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char *c = parts[i].c_str();
    int next = openat(fd, c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (mkdirat(fd, c, (0777 & ~m_umask) | 0700) != 0 && errno != EEXIST) {
        close(fd);
        return std::nullopt;
      }
      next = openat(fd, c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    close(fd);
    if (next < 0) return std::nullopt;  // missing, a file, or a link: never followed
    fd = next;
  }
  return Parent{fd, parts.back()};
}

// Decides whether an existing name may be replaced; true also when nothing is there.
// Sets m_lastReplace for the rename that follows.
bool OutputFolder::mayReplace(int dirFd, const std::string &leaf, const std::string &relative, bool isDir) {
  m_lastReplace = false;
  struct stat st {};
  if (fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (S_ISDIR(st.st_mode)) {
    if (isDir) return true;
    refuse(relative, "a folder of that name is in the way", kErrorWrite, Status::Failed);
    return false;
  }
  if (isDir) {
    refuse(relative, "a file of that name is in the way of a folder", kErrorWrite, Status::Failed);
    return false;
  }
  std::string shown = m_folder + (m_folder.ends_with('/') ? "" : "/") + relative;
  if (!m_overwriteAll) {
    switch (m_interaction.askOverwrite(shown)) {
      case OverwriteAnswer::Yes:
        break;
      case OverwriteAnswer::YesToAll:
        m_overwriteAll = true;
        break;
      case OverwriteAnswer::No:
        if (m_interaction.interactive())
          m_outcome.info(relative + ": kept the existing file");
        else
          refuse(relative, "exists; kept (nobody to ask)", kErrorNotOverwritten);
        return false;
      case OverwriteAnswer::Cancel:
        refuse(relative, "cancelled", kErrorCancelled, Status::Fatal);
        return false;
    }
  }
  m_lastReplace = true;
  return true;
}

std::unique_ptr<MemberFile> OutputFolder::beginFile(const MemberInfo &info) {
  auto relative = SafeRelativePath(info.name);
  if (!relative) {
    refuse(info.name, "refused: the name leaves the output folder", kErrorUnsafeMember);
    return nullptr;
  }
  auto parent = openParent(*relative, true);
  if (!parent) {
    refuse(*relative, std::string("cannot create its folder: ") + std::strerror(errno), kErrorWrite,
           Status::Failed);
    return nullptr;
  }
  std::unique_ptr<MemberFile> file(new MemberFile);
  file->m_dirFd = parent->fd;
  file->m_finalName = parent->leaf;
  file->m_finalPath = m_folder + "/" + *relative;
  file->m_parentRelative = relative->find('/') == std::string::npos ? "" : relative->substr(0, relative->rfind('/'));
  file->m_info = info;
  file->m_umask = m_umask;
  if (!mayReplace(parent->fd, parent->leaf, *relative, false)) return nullptr;
  file->m_replace = m_lastReplace;
  file->m_fd = CreateTemp(parent->fd, file->m_tempName);
  if (file->m_fd < 0) {
    file->m_tempName.clear();
    refuse(*relative, std::string("cannot write: ") + std::strerror(errno), kErrorWrite, Status::Fatal);
    return nullptr;
  }
  return file;
}

bool OutputFolder::makeEntry(const MemberInfo &info) {
  // "./" of a tar made with "-C dir .": the output folder itself.
  if (info.kind == MemberKind::Directory && SplitComponents(info.name) == std::vector<std::string>(
                                                SplitComponents(info.name).size(), "."))
    if (!info.name.empty() && info.name.front() != '/') return true;
  auto relative = SafeRelativePath(info.name);
  if (!relative) {
    refuse(info.name, "refused: the name leaves the output folder", kErrorUnsafeMember);
    return false;
  }
  switch (info.kind) {
    case MemberKind::File:
      return false;  // use beginFile
    case MemberKind::Other:
      refuse(*relative, "refused: device, FIFO or socket", kErrorUnsafeMember);
      return false;
    case MemberKind::Directory: {
      auto parent = openParent(*relative, true);
      if (!parent) {
        refuse(*relative, std::string("cannot create the folder: ") + std::strerror(errno), kErrorWrite,
               Status::Failed);
        return false;
      }
      bool ok = mayReplace(parent->fd, parent->leaf, *relative, true);
      if (ok) {
        if (mkdirat(parent->fd, parent->leaf.c_str(), (0777 & ~m_umask) | 0700) != 0 && errno != EEXIST) ok = false;
        int fd = ok ? openat(parent->fd, parent->leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (fd >= 0) close(fd);
        ok = fd >= 0;
        if (!ok)
          refuse(*relative, std::string("cannot create the folder: ") + std::strerror(errno), kErrorWrite,
                 Status::Failed);
      }
      close(parent->fd);
      if (ok) m_dirs.push_back({*relative, info});
      return ok;
    }
    case MemberKind::Symlink: {
      const std::string &target = info.linkTarget;
      if (target.empty() || target.front() == '/' || target.find('\0') != std::string::npos) {
        refuse(*relative, "refused: the link points outside the output folder", kErrorUnsafeMember);
        return false;
      }
      auto base = SplitComponents(*relative);
      base.pop_back();
      for (const auto &c : SplitComponents(target)) {
        if (c == ".") continue;
        if (c == "..") {
          if (base.empty()) {
            refuse(*relative, "refused: the link points outside the output folder", kErrorUnsafeMember);
            return false;
          }
          base.pop_back();
        } else {
          base.push_back(c);
        }
      }
      auto parent = openParent(*relative, true);
      if (!parent) {
        refuse(*relative, "cannot create its folder", kErrorWrite, Status::Failed);
        return false;
      }
      bool ok = false;
      if (mayReplace(parent->fd, parent->leaf, *relative, false)) {
        std::string temp;
        CreateTemp(parent->fd, temp, true);
        ok = symlinkat(target.c_str(), parent->fd, temp.c_str()) == 0 &&
             RenameInto(parent->fd, temp, parent->leaf, m_lastReplace);
        if (!ok) {
          unlinkat(parent->fd, temp.c_str(), 0);
          refuse(*relative, std::string("cannot create the link: ") + std::strerror(errno), kErrorWrite,
                 Status::Failed);
        }
      }
      close(parent->fd);
      return ok;
    }
    case MemberKind::Hardlink: {
      auto target = SafeRelativePath(info.linkTarget);
      if (!target) {
        refuse(*relative, "refused: the hard link points outside the output folder", kErrorUnsafeMember);
        return false;
      }
      auto from = openParent(*target, false);
      struct stat st {};
      if (!from || fstatat(from->fd, from->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        if (from) close(from->fd);
        refuse(*relative, "refused: the hard link's target is not a file of this archive", kErrorUnsafeMember);
        return false;
      }
      auto parent = openParent(*relative, true);
      bool ok = false;
      if (parent && mayReplace(parent->fd, parent->leaf, *relative, false)) {
        std::string temp;
        CreateTemp(parent->fd, temp, true);
        ok = linkat(from->fd, from->leaf.c_str(), parent->fd, temp.c_str(), 0) == 0 &&
             RenameInto(parent->fd, temp, parent->leaf, m_lastReplace);
        if (!ok) {
          unlinkat(parent->fd, temp.c_str(), 0);
          refuse(*relative, std::string("cannot create the hard link: ") + std::strerror(errno), kErrorWrite,
                 Status::Failed);
        }
      }
      close(from->fd);
      if (parent) close(parent->fd);
      return ok;
    }
  }
  return false;
}

void OutputFolder::finish() {
  std::sort(m_dirs.begin(), m_dirs.end(), [](const PendingDir &a, const PendingDir &b) {
    return std::count(a.relative.begin(), a.relative.end(), '/') > std::count(b.relative.begin(), b.relative.end(), '/');
  });
  for (const auto &d : m_dirs) {
    auto parent = openParent(d.relative, false);
    if (!parent) continue;
    int fd = openat(parent->fd, parent->leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(parent->fd);
    if (fd < 0) continue;
    if (d.info.hasMode) (void)fchmod(fd, ((d.info.mode & 0777) & ~m_umask) | 0700);
    ApplyTimes(fd, d.info);
    close(fd);
  }
  m_dirs.clear();
}

}  // namespace zt::kit
