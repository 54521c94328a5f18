#include "libraries/kit/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <deque>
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

// A fresh temporary name; it starts with '.' so a file manager hides the member meanwhile.
std::string TempName() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[32];
  std::snprintf(buf, sizeof buf, ".zt-%012llx.tmp", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
  return buf;
}

// Creates a file under a fresh temporary name in dirFd; name tells which. Invalid (errno set) on failure.
UniqueFd CreateTempFile(int dirFd, std::string &name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TempName();
    UniqueFd fd(openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

UniqueFd OpenDirectoryAt(int dirFd, const char *name) {
  return UniqueFd(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

bool IsOnlyDotComponents(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (const auto &part : SplitComponents(name))
    if (part != ".") return false;
  return true;
}

std::string NormalizeFolderArgument(std::string_view folder) {
  std::string out(folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// --- MemberFile ---

MemberFile::~MemberFile() { abandon(); }

void MemberFile::abandon() {
  m_fd.reset();
  if (m_dirFd && !m_tempName.empty()) unlinkat(m_dirFd.get(), m_tempName.c_str(), 0);
  m_dirFd.reset();
}

bool MemberFile::write(const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = ::write(m_fd.get(), p, size);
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
  (void)fchmod(m_fd.get(), (mode & ~m_umask) | 0400);
  ApplyTimes(m_fd.get(), m_info);
  if (!m_fd.close()) {
    m_errno = errno;
    return false;
  }
  return true;
}

bool MemberFile::commit() {
  if (!m_fd) return false;
  if (!settleAndClose()) return false;
  // m_replace was settled by the question before any byte was written.
  if (!RenameInto(m_dirFd.get(), m_tempName, m_finalName, m_replace)) {
    m_errno = errno;
    return false;
  }
  m_tempName.clear();
  m_dirFd.reset();
  if (m_written != nullptr) m_written->insert(m_relative);
  return true;
}

bool MemberFile::closeForLater() {
  if (!m_fd) return false;
  if (!settleAndClose()) {
    abandon();
    return false;
  }
  m_dirFd.reset();
  return true;
}

// --- OutputFolder ---

// A descriptor of a folder inside the output folder ("" = the output folder), links never followed.
UniqueFd OutputFolder::openFolder(const std::string &relative) {
  auto parent = openParent(relative.empty() ? std::string("x") : relative + "/x", false);
  return parent ? std::move(parent->fd) : UniqueFd();
}

bool OutputFolder::defer(std::unique_ptr<MemberFile> file) {
  Deferred d{file->m_relative, file->m_parentRelative, file->m_tempName, file->m_finalName, file->m_finalPath,
             file->m_replace};
  if (!file->closeForLater()) {
    refuse(d.finalPath, std::string("cannot write: ") + std::strerror(file->lastErrno()), kErrorWrite, Status::Fatal);
    return false;
  }
  file->m_tempName.clear();
  addDeferred(std::move(d));
  return true;
}

void OutputFolder::deferWritten(const std::string &relative, const std::string &tempName) {
  const size_t slash = relative.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
  addDeferred({relative, parent, tempName, leaf, m_folder + "/" + relative, false});
}

void OutputFolder::addDeferred(Deferred d) {
  // A member of a name already waiting was allowed to replace it (beginFile asked).
  auto same = m_deferredAt.find(d.relative);
  if (same != m_deferredAt.end()) {
    Deferred &old = m_deferred[same->second];
    if (UniqueFd fd = openFolder(old.parentRelative)) unlinkat(fd.get(), old.tempName.c_str(), 0);
    d.replace = d.replace || old.replace;
    old.tempName.clear();  // gone: commitDeferred passes it over
  }
  m_deferredAt[d.relative] = m_deferred.size();
  m_deferred.push_back(std::move(d));
}

bool OutputFolder::isDeferred(const std::string &relative) const { return m_deferredAt.count(relative) > 0; }

bool OutputFolder::commitDeferred() {
  bool ok = true;
  // One folder descriptor for the members of one folder in a row (they come folder by folder).
  std::string openRelative;
  UniqueFd open;
  for (const auto &d : m_deferred) {
    if (d.tempName.empty()) continue;
    if (!open || d.parentRelative != openRelative) {
      open = openFolder(d.parentRelative);
      openRelative = d.parentRelative;
    }
    const int fd = open ? open.get() : -1;
    if (fd < 0 || !RenameInto(fd, d.tempName, d.finalName, d.replace)) {
      if (ok) refuse(d.finalPath, std::string("cannot write: ") + std::strerror(errno), kErrorWrite, Status::Fatal);
      if (fd >= 0) unlinkat(fd, d.tempName.c_str(), 0);
      ok = false;
      continue;
    }
    m_written.insert(d.relative);
  }
  m_deferred.clear();
  m_deferredAt.clear();
  auto links = std::move(m_deferredLinks);
  m_deferredLinks.clear();
  for (const auto &info : links) makeEntry(info);
  return ok;
}

void OutputFolder::abandonDeferred() {
  for (const auto &d : m_deferred)
    if (!d.tempName.empty())
      if (UniqueFd fd = openFolder(d.parentRelative)) unlinkat(fd.get(), d.tempName.c_str(), 0);
  m_deferred.clear();
  m_deferredAt.clear();
  m_deferredLinks.clear();
}

OutputFolder::OutputFolder(std::string folder, Interaction &interaction, Outcome &outcome)
    : m_folder(std::move(folder)), m_interaction(interaction), m_outcome(outcome), m_umask(CurrentUmask()) {}

OutputFolder::~OutputFolder() { abandonDeferred(); }

bool OutputFolder::open() {
  if (m_folder.empty()) {
    m_outcome.note(Status::Fatal, kErrorOutputFolder, "no output folder given");
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(m_folder, ec);
  m_rootFd.reset(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!m_rootFd) {
    m_outcome.note(Status::Fatal, kErrorOutputFolder, "cannot use the output folder " + m_folder);
    return false;
  }
  if (const long most = fpathconf(m_rootFd.get(), _PC_NAME_MAX); most > 0) m_nameMax = most;
  return true;
}

std::optional<std::string> OutputFolder::relativeFor(std::string_view name) const {
  auto relative = SafeRelativePath(name);
  if (!relative) return std::nullopt;
  for (const auto &part : SplitComponents(*relative))
    if (static_cast<long>(part.size()) > m_nameMax) return std::nullopt;
  return relative;
}

std::optional<std::string> OutputFolder::relativeOrRefuse(const std::string &name) {
  auto relative = SafeRelativePath(name);
  if (!relative) {
    refuse(name, "refused: the name leaves the output folder", kErrorUnsafeMember);
    return std::nullopt;
  }
  relative = relativeFor(name);
  if (!relative) refuse(name, "not written: a part of the name is too long for the file system", kErrorWrite, Status::Failed);
  return relative;
}

void OutputFolder::refuse(const std::string &name, std::string_view why, int code, Status status) {
  m_outcome.note(status, code, name + ": " + std::string(why));
}

std::optional<OutputFolder::Parent> OutputFolder::openParent(const std::string &relative, bool create) {
  auto parts = SplitComponents(relative);
  if (parts.empty()) return std::nullopt;
  UniqueFd fd(dup(m_rootFd.get()));
  if (!fd) return std::nullopt;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char *c = parts[i].c_str();
    UniqueFd next = OpenDirectoryAt(fd.get(), c);
    if (!next && errno == ENOENT && create) {
      if (mkdirat(fd.get(), c, (0777 & ~m_umask) | 0700) != 0 && errno != EEXIST) return std::nullopt;
      next = OpenDirectoryAt(fd.get(), c);
    }
    if (!next) return std::nullopt;  // missing, a file, or a link: never followed
    fd = std::move(next);
  }
  return Parent{std::move(fd), parts.back()};
}

// Decides whether an existing name may be replaced; true also when nothing is there.
// Sets m_lastReplace for the rename that follows.
bool OutputFolder::mayReplace(int dirFd, const std::string &leaf, const std::string &relative, bool isDir,
                              const std::optional<std::string> &replacementLink) {
  m_lastReplace = false;
  struct stat st {};
  if (fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (isDir || !isDeferred(relative)) return true;
    return askToReplace(relative);
  }
  if (S_ISDIR(st.st_mode)) {
    if (isDir) return true;
    refuse(relative, "a folder of that name is in the way", kErrorWrite, Status::Failed);
    return false;
  }
  // A link that others lead through: whatever replaces it must not turn them outwards.
  if (S_ISLNK(st.st_mode) && !isDir && !keepsLinksInside(Change{relative, replacementLink})) {
    refuse(relative, "refused: replacing this link would lead another one outside the output folder",
           kErrorUnsafeMember);
    return false;
  }
  if (isDir) {
    refuse(relative, "a file of that name is in the way of a folder", kErrorWrite, Status::Failed);
    return false;
  }
  return askToReplace(relative);
}

bool OutputFolder::askToReplace(const std::string &relative) {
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
  auto relative = relativeOrRefuse(info.name);
  if (!relative) return nullptr;
  auto parent = openParent(*relative, true);
  if (!parent) {
    refuse(*relative, std::string("cannot create its folder: ") + std::strerror(errno), kErrorWrite,
           Status::Failed);
    return nullptr;
  }
  if (!mayReplace(parent->fd.get(), parent->leaf, *relative, false)) return nullptr;
  std::unique_ptr<MemberFile> file(new MemberFile);
  file->m_finalName = parent->leaf;
  file->m_finalPath = m_folder + "/" + *relative;
  file->m_parentRelative = relative->find('/') == std::string::npos ? "" : relative->substr(0, relative->rfind('/'));
  file->m_relative = *relative;
  file->m_written = &m_written;
  file->m_info = info;
  file->m_umask = m_umask;
  file->m_replace = m_lastReplace;
  file->m_fd = CreateTempFile(parent->fd.get(), file->m_tempName);
  if (!file->m_fd) {
    file->m_tempName.clear();
    refuse(*relative, std::string("cannot write: ") + std::strerror(errno), kErrorWrite, Status::Fatal);
    return nullptr;
  }
  file->m_dirFd = std::move(parent->fd);
  return file;
}

bool OutputFolder::makeEntry(const MemberInfo &info) {
  // "./" of a tar made with "-C dir .": the output folder itself.
  if (info.kind == MemberKind::Directory && IsOnlyDotComponents(info.name)) return true;
  auto relative = relativeOrRefuse(info.name);
  if (!relative) return false;
  switch (info.kind) {
    case MemberKind::File:
      return false;  // use beginFile
    case MemberKind::Other:
      refuse(*relative, "refused: device, FIFO or socket", kErrorUnsafeMember);
      return false;
    case MemberKind::Directory:
      return makeDirectory(*relative, info);
    case MemberKind::Symlink:
      return makeSymlink(*relative, info);
    case MemberKind::Hardlink:
      return makeHardlink(*relative, info);
  }
  return false;
}

bool OutputFolder::makeDirectory(const std::string &relative, const MemberInfo &info) {
  auto parent = openParent(relative, true);
  bool ok = parent && mayReplace(parent->fd.get(), parent->leaf, relative, true);
  if (!ok) {
    if (!parent)
      refuse(relative, std::string("cannot create the folder: ") + std::strerror(errno), kErrorWrite, Status::Failed);
    return false;
  }
  const char *leaf = parent->leaf.c_str();
  if ((mkdirat(parent->fd.get(), leaf, (0777 & ~m_umask) | 0700) != 0 && errno != EEXIST) ||
      !OpenDirectoryAt(parent->fd.get(), leaf)) {
    refuse(relative, std::string("cannot create the folder: ") + std::strerror(errno), kErrorWrite, Status::Failed);
    return false;
  }
  m_dirs.push_back({relative, info});
  return true;
}

template <typename Create>
bool OutputFolder::placeLink(const std::string &relative, std::string_view what,
                             const std::optional<std::string> &symlinkText, Create create) {
  auto parent = openParent(relative, true);
  if (!parent) {
    refuse(relative, "cannot create its folder", kErrorWrite, Status::Failed);
    return false;
  }
  if (!mayReplace(parent->fd.get(), parent->leaf, relative, false, symlinkText)) return false;
  const int dirFd = parent->fd.get();
  std::string temp = TempName();
  if (create(dirFd, temp) && RenameInto(dirFd, temp, parent->leaf, m_lastReplace)) return true;
  const int error = errno;
  unlinkat(dirFd, temp.c_str(), 0);
  refuse(relative, "cannot create the " + std::string(what) + ": " + std::strerror(error), kErrorWrite,
         Status::Failed);
  return false;
}

std::optional<std::string> OutputFolder::resolveLink(const std::string &linkPath, const std::string &text,
                                                     const Change &change, std::vector<std::string> *through) {
  constexpr int kMostLinks = 40;  // as the kernel follows at most
  auto way = SplitComponents(linkPath);
  way.pop_back();
  std::deque<std::string> pending;
  auto follow = [&pending](const std::string &t) {
    if (t.empty() || t.front() == '/' || t.find('\0') != std::string::npos) return false;
    auto parts = SplitComponents(t);
    pending.insert(pending.begin(), parts.begin(), parts.end());
    return true;
  };
  if (!follow(text)) return std::nullopt;
  for (int links = 0; !pending.empty();) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (way.empty()) return std::nullopt;
      way.pop_back();
      continue;
    }
    way.push_back(std::move(part));
    const std::string here = Join(way, way.size());
    if (through) through->push_back(here);
    std::string target;
    bool isLink = false;
    if (here == change.path) {
      isLink = change.link.has_value();
      if (isLink) target = *change.link;
    } else if (change.link || !here.starts_with(change.path + "/")) {
      // What is on disk (nothing below a name about to become a file). Every folder on the way so far is a
      // real folder: links were replaced by their targets.
      struct stat st {};
      if (fstatat(m_rootFd.get(), here.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        std::string buffer(PATH_MAX, '\0');
        const ssize_t n = readlinkat(m_rootFd.get(), here.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
        target.assign(buffer.data(), static_cast<size_t>(n));
        isLink = true;
      }
    }
    if (!isLink) continue;
    if (++links > kMostLinks) return std::nullopt;
    way.pop_back();
    if (!follow(target)) return std::nullopt;
  }
  return Join(way, way.size());
}

bool OutputFolder::keepsLinksInside(const Change &change) {
  auto dependents = m_linksThrough.find(change.path);
  if (dependents == m_linksThrough.end()) return true;
  for (const std::string &link : dependents->second) {
    if (link == change.path) continue;
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = readlinkat(m_rootFd.get(), link.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) continue;  // no longer a link of ours
    if (!resolveLink(link, std::string(buffer.data(), static_cast<size_t>(n)), change, nullptr)) return false;
  }
  return true;
}

void OutputFolder::recordWay(const std::string &linkPath) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = readlinkat(m_rootFd.get(), linkPath.c_str(), buffer.data(), buffer.size());
  if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return;
  std::vector<std::string> through;
  (void)resolveLink(linkPath, std::string(buffer.data(), static_cast<size_t>(n)), Change{}, &through);
  for (const std::string &path : through) m_linksThrough[path].insert(linkPath);
}

bool OutputFolder::makeSymlink(const std::string &relative, const MemberInfo &info) {
  const std::string &target = info.linkTarget;
  const Change change{relative, target};
  if (!resolveLink(relative, target, change, nullptr) || !keepsLinksInside(change)) {
    refuse(relative, "refused: the link leads outside the output folder", kErrorUnsafeMember);
    return false;
  }
  if (!placeLink(relative, "link", target, [&target](int dirFd, const std::string &temp) {
        return symlinkat(target.c_str(), dirFd, temp.c_str()) == 0;
      }))
    return false;
  // Its own way, and the ways of the links that look at it, now run through it.
  std::set<std::string> again{relative};
  if (auto it = m_linksThrough.find(relative); it != m_linksThrough.end()) again.insert(it->second.begin(), it->second.end());
  for (const std::string &link : again) recordWay(link);
  return true;
}

bool OutputFolder::makeHardlink(const std::string &relative, const MemberInfo &info) {
  auto target = SafeRelativePath(info.linkTarget);
  if (!target) {
    refuse(relative, "refused: the hard link points outside the output folder", kErrorUnsafeMember);
    return false;
  }
  // Only to a file of this archive, already in place: never a second name for a file that was there.
  auto from = m_written.count(*target) ? openParent(*target, false) : std::nullopt;
  struct stat st {};
  if (!from || fstatat(from->fd.get(), from->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    refuse(relative, "refused: the hard link's target is not a file of this archive", kErrorUnsafeMember);
    return false;
  }
  const bool made = placeLink(relative, "hard link", std::nullopt, [this, &from](int dirFd, const std::string &temp) {
    if (linkat(from->fd.get(), from->leaf.c_str(), dirFd, temp.c_str(), 0) == 0) return true;
    // File systems without hard links (FAT, exFAT, some network shares): a copy of the data instead.
    if (errno != EPERM && errno != EMLINK && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EXDEV) return false;
    return copyInto(from->fd.get(), from->leaf, dirFd, temp);
  });
  if (made) m_written.insert(relative);
  return made;
}

bool OutputFolder::copyInto(int fromDirFd, const std::string &fromLeaf, int dirFd, const std::string &temp) {
  UniqueFd in(openat(fromDirFd, fromLeaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  UniqueFd out(openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat st {};
  if (!in || !out || fstat(in.get(), &st) != 0) return false;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.get(), buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
  (void)fchmod(out.get(), st.st_mode & 07777);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  (void)futimens(out.get(), times);
  return out.close();
}

void OutputFolder::finish() {
  std::sort(m_dirs.begin(), m_dirs.end(), [](const PendingDir &a, const PendingDir &b) {
    return std::count(a.relative.begin(), a.relative.end(), '/') > std::count(b.relative.begin(), b.relative.end(), '/');
  });
  for (const auto &d : m_dirs) {
    auto parent = openParent(d.relative, false);
    if (!parent) continue;
    UniqueFd fd = OpenDirectoryAt(parent->fd.get(), parent->leaf.c_str());
    if (!fd) continue;
    if (d.info.hasMode) (void)fchmod(fd.get(), ((d.info.mode & 0777) & ~m_umask) | 0700);
    ApplyTimes(fd.get(), d.info);
  }
  m_dirs.clear();
}

}  // namespace zt::kit
