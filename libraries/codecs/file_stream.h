// Hand-written: a RandomSource over an open file descriptor (pread), so archives are read without copying.
#pragma once

#include "libraries/codecs/byte_stream.h"

#include <string>

namespace zt::codecs {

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

}  // namespace zt::codecs
