#include "platform/file_attributes.h"

#include "platform/path_text.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace zt {
namespace {

// The own name of a path is hidden when it begins with '.': "/a/.x" yes, "/a/x" no, "/" no.
bool IsHiddenName(const std::string &path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(slash + 1);
  return name.starts_with('.');
}

bool Stat(const std::string &path, struct stat &st, bool followLinks) {
  if (path.empty()) return false;
  return (followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
}

}  // namespace

bool IsRegularFile(const std::string &path) {
  struct stat st {};
  return Stat(path, st, true) && S_ISREG(st.st_mode);
}

bool IsPlainFile(const std::string &path) { return IsRegularFile(path) && !IsHiddenName(path); }

bool IsPlainEntry(const std::string &path) {
  const std::string p = WithoutTrailingSlash(path);
  struct stat st {};
  return Stat(p, st, true) && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && !IsHiddenName(p);
}

bool IsTaken(const std::string &path) {
  struct stat st {};
  return Stat(WithoutTrailingSlash(path), st, false);
}

bool IsPlainFolder(const std::string &path) {
  const std::string p = WithoutTrailingSlash(path);
  struct stat st {};
  return Stat(p, st, false) && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) && !IsHiddenName(p);
}

bool RenameNoReplace(const std::string &from, const std::string &to) {
  return ::renameat2(AT_FDCWD, WithoutTrailingSlash(from).c_str(), AT_FDCWD, WithoutTrailingSlash(to).c_str(),
                     RENAME_NOREPLACE) == 0;
}

HeadRead ReadFileHead(const std::string &path, unsigned char *head, std::size_t size) {
  std::memset(head, 0, size);
  // O_NONBLOCK: should the name have become a FIFO, the open must not wait for a writer.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return HeadRead::Failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return HeadRead::Failed;
  if (!S_ISREG(st.st_mode)) return HeadRead::NotRegular;
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::read(fd.get(), head + got, size - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return HeadRead::Failed;
    }
    got += static_cast<std::size_t>(n);
  }
  return HeadRead::Read;
}

std::optional<bool> HeadIsGif(const std::string &path) {
  if (!IsPlainFile(path)) return std::nullopt;
  unsigned char head[3];
  if (ReadFileHead(path, head, sizeof head) != HeadRead::Read) return std::nullopt;
  return std::string_view(reinterpret_cast<const char *>(head), sizeof head) == "GIF";
}

bool IsGifFile(const std::string &path) { return HeadIsGif(path).value_or(false); }

}  // namespace zt
