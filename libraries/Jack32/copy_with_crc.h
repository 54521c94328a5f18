// Moving payload bytes between files at the speed of cat: the kernel copies (copy_file_range) while a
// second thread reads the same bytes and computes their CRC-32, so the copy itself never passes through a
// buffer of ours. Falls back to reading and writing where the kernel or the file system cannot copy. The
// source's size and modification time are compared before and after, so a file changed meanwhile is a
// read error rather than bytes copied under a checksum they do not have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zt::jack {

enum class CopyResult { Ok, ReadError, WriteError, Cancelled };

struct CopyRequest {
  int source = -1;
  uint64_t offset = 0;  // in source
  uint64_t length = 0;
  int destination = -1;  // appended at its current position
  // Called (in another thread) with every span of the bytes, in order, e.g. for a second checksum.
  std::function<void(const uint8_t *, size_t)> alsoSee;
  // Called now and then with the bytes copied so far; false cancels.
  std::function<bool(uint64_t)> progress;
};

// *crc receives the CRC-32 of the bytes copied; *error the errno of a failed read or write.
[[nodiscard]] CopyResult CopyWithCrc(const CopyRequest &request, uint32_t *crc, int *error);

}  // namespace zt::jack
