// Hand-written: a RandomSource over an open file descriptor (pread), so archives are read without copying.
#pragma once

#include "libraries/codecs/byte_stream.h"

#include <optional>
#include <string>

namespace zt::codecs {

// Opens path for reading only when it is a regular file, and never blocks doing so: a FIFO, a device or a
// folder is refused without waiting for a writer. The descriptor (blocking again, close-on-exec) and the
// file's size, or -1. Every open of an archive path in the libraries goes through here.
[[nodiscard]] int OpenRegularFile(const std::string &path, uint64_t *size = nullptr);

class FileSource final : public RandomSource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource &) = delete;
  FileSource &operator=(const FileSource &) = delete;

  // Opens a regular file for reading (never a FIFO or device: those could block or never end).
  [[nodiscard]] bool open(const std::string &path);
  void close();
  [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
  [[nodiscard]] uint64_t size() const override { return m_size; }
  [[nodiscard]] long readAt(uint64_t offset, uint8_t *buf, size_t n) override;
  // For copies done by the kernel (copy_file_range) and mappings; -1 when closed.
  [[nodiscard]] int fd() const { return m_fd; }

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
};

// The first n bytes of a regular file, fewer when it is shorter; nullopt when path is not a regular file
// (a FIFO, a device, a folder) or cannot be read. Opens as FileSource does, so it never blocks. Every head
// read of the libraries goes through here.
[[nodiscard]] std::optional<std::string> ReadHead(const std::string &path, size_t n);

}  // namespace zt::codecs
