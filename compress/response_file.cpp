#include "compress/response_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "platform/path_text.h"

namespace zt {

std::string CommonFolderOf(const std::vector<std::string> &items) {
  if (items.empty()) return "";
  std::string common = FolderOfPath(items.front());
  for (const std::string &item : items) {
    const std::string folder = FolderOfPath(item);
    std::size_t same = 0;
    while (same < common.size() && same < folder.size() && common[same] == folder[same]) ++same;
    common.resize(same);
  }
  // Cut back to a whole folder: "/r/x" shared by "/r/x/" and "/r/xy/" is "/r/".
  return FolderOfPath(common);
}

std::string ResponseText(bool lhaCommand, const std::string &archivePath, const std::vector<std::string> &items,
                         const std::string &folder) {
  std::string text;
  std::size_t size = archivePath.size() + 16;
  for (const std::string &item : items) size += item.size() + 8;
  text.reserve(size);
  if (lhaCommand) text.append("a -x1 -r2\r\n\"").append(archivePath).append("\"\r\n");
  for (const std::string &item : items) {
    // Only a folder is packed as what it holds; a hidden file is packed as the file it is.
    struct stat st {};
    const bool isFolder = ::stat(item.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    text.append(1, '"').append(item, folder.size()).append(isFolder ? "/*.*\"\r\n" : "\"\r\n");
  }
  return text;
}

namespace {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<ResponseFile> ResponseFile::Create(const std::string &folder, std::string_view text) {
  for (int i = 0; i <= 9999; ++i) {
    const std::string path = folder + "zemtropa" + (i == 0 ? "" : std::to_string(i)) + ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;  // the folder itself is the trouble: no other name would do better
    }
    struct stat st {};
    const bool written = ::fstat(fd, &st) == 0 && WriteAll(fd, text);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      (void)::unlink(path.c_str());
      return std::nullopt;
    }
    return ResponseFile(path, st.st_dev, st.st_ino);
  }
  return std::nullopt;
}

ResponseFile::ResponseFile(ResponseFile &&other) noexcept
    : m_path(std::exchange(other.m_path, std::string())), m_dev(other.m_dev), m_ino(other.m_ino) {}

ResponseFile &ResponseFile::operator=(ResponseFile &&other) noexcept {
  if (this != &other) {
    remove();
    m_path = std::exchange(other.m_path, std::string());
    m_dev = other.m_dev;
    m_ino = other.m_ino;
  }
  return *this;
}

void ResponseFile::remove() {
  if (m_path.empty()) return;
  struct stat st {};
  if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino) (void)::unlink(m_path.c_str());
  m_path.clear();
}

}  // namespace zt
