// Hand-written: the response file's line format is the program's own, and the walk must refuse every link
// on the way (openat2's RESOLVE_NO_SYMLINKS), which std::filesystem and fts do not offer.
#include "libraries/kit/pack_items.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace zt::kit {
namespace {

bool SetError(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

std::string ErrnoText(int error) { return std::strerror(error); }

// "./a//b/" -> {"a", "b"}; false when a component is "..".
bool SplitRelative(std::string_view path, std::vector<std::string_view> &parts) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  return true;
}

class Walker {
 public:
  // dedupe: the items may name a member twice (one lies inside another, or is listed twice), so every
  // name is remembered; without overlaps the names below distinct items are distinct already.
  Walker(const PackWalkOptions &options, Outcome &outcome, bool dedupe)
      : m_options(options), m_outcome(outcome), m_dedupe(dedupe) {}

  // Adds the item whose parent folder is open as parentFd and whose last component is leaf.
  bool addItem(int parentFd, const std::string &name, const std::string &leaf) {
    struct stat st {};
    if (fstatat(parentFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int e = errno;
      if (e == ENOENT || e == ENOTDIR)
        return stop(kErrorArchive, name + ": no such file or folder");
      return stop(kErrorArchive, name + ": cannot be read (" + ErrnoText(e) + ")");
    }
    return add(parentFd, name, leaf, st, 0);
  }

  std::vector<PackEntry> entries;

 private:
  bool stop(int code, const std::string &message) {
    m_outcome.note(Status::Fatal, code, message);
    return false;
  }

  bool add(int parentFd, const std::string &name, const std::string &leaf, const struct stat &st, int depth) {
    if (m_dedupe && !m_seen.insert(name).second) return true;
    PackEntry entry;
    entry.name = name;
    entry.mode = static_cast<uint32_t>(st.st_mode & 07777);
    entry.mtime = st.st_mtim;
    entry.uid = st.st_uid;
    entry.gid = st.st_gid;
    if (S_ISREG(st.st_mode)) {
      entry.kind = PackKind::File;
      entry.size = static_cast<uint64_t>(st.st_size);
      entries.push_back(std::move(entry));
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!m_options.links) {
        m_outcome.note(Status::Warning, 0, name + ": a symbolic link, which this format cannot hold: skipped");
        return true;
      }
      entry.kind = PackKind::Symlink;
      if (!readLink(parentFd, leaf, st, entry.linkTarget))
        return stop(kErrorArchive, name + ": the link cannot be read (" + ErrnoText(errno) + ")");
      entries.push_back(std::move(entry));
      return true;
    }
    if (!S_ISDIR(st.st_mode)) {
      m_outcome.note(Status::Warning, 0, name + ": not a file, folder or link (a FIFO, socket or device): skipped");
      return true;
    }
    entry.kind = PackKind::Folder;
    entries.push_back(std::move(entry));
    return addFolder(parentFd, name, leaf, depth + 1);
  }

  static bool readLink(int parentFd, const std::string &leaf, const struct stat &st, std::string &target) {
    size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256;
    for (int attempt = 0; attempt < 8; ++attempt) {
      target.resize(size);
      ssize_t n = readlinkat(parentFd, leaf.c_str(), target.data(), size);
      if (n < 0) return false;
      if (static_cast<size_t>(n) < size) {
        target.resize(static_cast<size_t>(n));
        return true;
      }
      size *= 2;  // the link changed since the stat: try again with more room
    }
    errno = ENAMETOOLONG;
    return false;
  }

  bool addFolder(int parentFd, const std::string &name, const std::string &leaf, int depth) {
    if (depth > kMaxPackDepth)
      return stop(kErrorUnsupported, name + ": folders nested too deeply");
    int fd = openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return stop(kErrorArchive, name + ": the folder cannot be read (" + ErrnoText(errno) + ")");
    DIR *dir = fdopendir(fd);
    if (!dir) {
      int e = errno;
      ::close(fd);
      return stop(kErrorArchive, name + ": the folder cannot be read (" + ErrnoText(e) + ")");
    }
    std::vector<std::string> children;
    errno = 0;
    while (dirent *d = readdir(dir)) {
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      children.emplace_back(d->d_name);
    }
    if (errno != 0) {
      int e = errno;
      closedir(dir);
      return stop(kErrorArchive, name + ": the folder cannot be read (" + ErrnoText(e) + ")");
    }
    std::sort(children.begin(), children.end());
    bool ok = true;
    for (const std::string &child : children) {
      struct stat st {};
      std::string childName = name + "/" + child;
      if (fstatat(dirfd(dir), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // removed since the listing: it is not there to pack
        ok = stop(kErrorArchive, childName + ": cannot be read (" + ErrnoText(errno) + ")");
        break;
      }
      if (!add(dirfd(dir), childName, child, st, depth)) {
        ok = false;
        break;
      }
    }
    closedir(dir);
    return ok;
  }

  const PackWalkOptions &m_options;
  Outcome &m_outcome;
  bool m_dedupe;
  std::unordered_set<std::string> m_seen;
};

int OpenBeneathByComponents(int baseFd, const std::string &relative, int flags) {
  std::vector<std::string_view> parts;
  if (!SplitRelative(relative, parts) || parts.empty()) {
    errno = EINVAL;
    return -1;
  }
  int dir = baseFd;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string part(parts[i]);
    int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    if (dir != baseFd) ::close(dir);
    if (next < 0) {
      errno = e;
      return -1;
    }
    dir = next;
  }
  std::string leaf(parts.back());
  int fd = openat(dir, leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  int e = errno;
  if (dir != baseFd) ::close(dir);
  errno = e;
  return fd;
}

// True when an item is listed twice or lies inside another item: {"a", "a/b"}, {"a", "a"}; not {"a", "ab"}.
bool ItemsOverlap(std::span<const PackItem> items) {
  std::unordered_set<std::string_view> paths;
  for (const PackItem &item : items)
    if (!paths.insert(item.path).second) return true;
  for (const PackItem &item : items) {
    std::string_view p = item.path;
    for (size_t slash = p.rfind('/'); slash != std::string_view::npos; slash = p.rfind('/')) {
      p = p.substr(0, slash);
      if (paths.count(p)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::string>> ReadResponseLines(const std::string &path, std::string *error) {
  if (path.empty()) {
    SetError(error, "no response file named");
    return std::nullopt;
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "cannot open the response file " + path + " (" + ErrnoText(errno) + ")");
    return std::nullopt;
  }
  struct stat st {};
  std::string content;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) SetError(error, "the response file " + path + " is not a regular file");
  if (ok && static_cast<uint64_t>(st.st_size) > kMaxPackListBytes) {
    ok = false;
    SetError(error, "the response file " + path + " is too large");
  }
  while (ok) {
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = SetError(error, "cannot read the response file " + path + " (" + ErrnoText(errno) + ")");
      break;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > kMaxPackListBytes) ok = SetError(error, "the response file " + path + " is too large");
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  if (content.find('\0') != std::string::npos) {
    SetError(error, "NUL byte in the response file " + path);
    return std::nullopt;
  }
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < content.size()) {
    size_t j = content.find('\n', i);
    if (j == std::string::npos) j = content.size();
    size_t end = j;
    if (end > i && content[end - 1] == '\r') --end;
    lines.emplace_back(content, i, end - i);
    i = j + 1;
  }
  return lines;
}

std::optional<std::string> QuotedLinePath(std::string_view line) {
  size_t first = line.find('"');
  size_t last = line.rfind('"');
  if (first == std::string_view::npos || last == first) return std::nullopt;
  for (size_t i = 0; i < first; ++i)
    if (!IsBlankChar(line[i])) return std::nullopt;
  for (size_t i = last + 1; i < line.size(); ++i)
    if (!IsBlankChar(line[i])) return std::nullopt;
  return std::string(line.substr(first + 1, last - first - 1));
}

std::optional<std::vector<PackItem>> ParsePackItems(std::span<const std::string> lines, std::string *error) {
  std::vector<PackItem> items;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string &line = lines[n];
    if (std::all_of(line.begin(), line.end(), IsBlankChar)) continue;
    const std::string where = "response file line " + std::to_string(n + 1) + ": ";
    auto quoted = QuotedLinePath(line);
    if (!quoted) {
      SetError(error, where + "not one quoted path");
      return std::nullopt;
    }
    std::string_view path = *quoted;
    PackItem item;
    constexpr std::string_view kWholeFolder = "/*.*";
    if (path == "*.*" || (path.size() >= kWholeFolder.size() && path.ends_with(kWholeFolder))) {
      item.wholeFolder = true;
      path.remove_suffix(std::min(path.size(), kWholeFolder.size()));
    }
    if (!path.empty() && path.front() == '/') {
      SetError(error, where + "an absolute path is refused: " + *quoted);
      return std::nullopt;
    }
    std::vector<std::string_view> parts;
    if (!SplitRelative(path, parts)) {
      SetError(error, where + "a path that leads upwards is refused: " + *quoted);
      return std::nullopt;
    }
    if (parts.empty()) {
      SetError(error, where + "no file or folder named: " + *quoted);
      return std::nullopt;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) item.path.push_back('/');
      item.path.append(parts[i]);
    }
    items.push_back(std::move(item));
  }
  if (items.empty()) {
    SetError(error, "the response file names nothing to pack");
    return std::nullopt;
  }
  return items;
}

PackSource::~PackSource() {
  if (m_fd >= 0) ::close(m_fd);
}

bool PackSource::open(Outcome &outcome) {
  if (m_fd >= 0) return true;
  m_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) {
    outcome.note(Status::Fatal, kErrorArchive, "the current folder cannot be read (" + ErrnoText(errno) + ")");
    return false;
  }
  return true;
}

int PackSource::openBeneath(const std::string &relative, int flags) const {
  static std::atomic<bool> noOpenat2{false};
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    // RESOLVE_NO_SYMLINKS covers the last component too, and says ELOOP where O_NOFOLLOW | O_DIRECTORY
    // would say ENOTDIR.
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, m_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    noOpenat2.store(true, std::memory_order_relaxed);  // an older kernel, or a sandbox that forbids the call
  }
  return OpenBeneathByComponents(m_fd, relative, flags);
}

std::optional<std::vector<PackEntry>> WalkPackItems(const PackSource &source, std::span<const PackItem> items,
                                                    const PackWalkOptions &options, Outcome &outcome) {
  Walker walker(options, outcome, ItemsOverlap(items));
  for (const PackItem &item : items) {
    size_t slash = item.path.rfind('/');
    std::string leaf = slash == std::string::npos ? item.path : item.path.substr(slash + 1);
    int parentFd = source.fd();
    if (slash != std::string::npos) {
      parentFd = source.openBeneath(item.path.substr(0, slash), O_RDONLY | O_DIRECTORY);
      if (parentFd < 0) {
        int e = errno;
        if (e == ENOENT || e == ENOTDIR)
          outcome.note(Status::Fatal, kErrorArchive, item.path + ": no such file or folder");
        else if (e == ELOOP)
          outcome.note(Status::Fatal, kErrorArchive, item.path + ": lies behind a symbolic link, which is not followed");
        else
          outcome.note(Status::Fatal, kErrorArchive, item.path + ": cannot be read (" + ErrnoText(e) + ")");
        return std::nullopt;
      }
    }
    bool ok = walker.addItem(parentFd, item.path, leaf);
    if (parentFd != source.fd()) ::close(parentFd);
    if (!ok) return std::nullopt;
  }
  return std::move(walker.entries);
}

uint64_t TotalFileBytes(std::span<const PackEntry> entries) {
  uint64_t total = 0;
  for (const PackEntry &e : entries)
    if (e.kind == PackKind::File) total += e.size;
  return total;
}

PackFile::~PackFile() { close(); }

void PackFile::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool PackFile::open(const PackSource &source, const PackEntry &entry, Outcome &outcome) {
  close();
  m_name = &entry.name;
  m_outcome = &outcome;
  m_size = entry.size;
  m_done = 0;
  // O_NONBLOCK: a FIFO put in the file's place since the walk must not block the call.
  m_fd = source.openBeneath(entry.name, O_RDONLY | O_NONBLOCK);
  if (m_fd < 0) {
    outcome.note(Status::Fatal, kErrorArchive, entry.name + ": cannot be read (" + ErrnoText(errno) + ")");
    return false;
  }
  struct stat st {};
  if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != entry.size) {
    close();
    outcome.note(Status::Fatal, kErrorArchive, entry.name + ": changed while it was being packed");
    return false;
  }
  (void)posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

long PackFile::read(uint8_t *buffer, size_t n) {
  if (m_fd < 0) return -1;
  if (n > m_size - m_done) n = static_cast<size_t>(m_size - m_done);
  if (n == 0) return 0;
  ssize_t got;
  do {
    got = ::read(m_fd, buffer, n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    m_outcome->note(Status::Fatal, kErrorArchive, *m_name + ": cannot be read (" + ErrnoText(errno) + ")");
    close();
    return -1;
  }
  if (got == 0) {
    m_outcome->note(Status::Fatal, kErrorArchive, *m_name + ": changed while it was being packed");
    close();
    return -1;
  }
  m_done += static_cast<uint64_t>(got);
  return static_cast<long>(got);
}

bool PackFile::readExactly(uint8_t *buffer, size_t n) {
  if (n > m_size - m_done) return false;
  while (n > 0) {
    long got = read(buffer, n);
    if (got <= 0) return false;
    buffer += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace zt::kit
