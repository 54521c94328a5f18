// libFuzzer harness for the zstd stream decoder (blocks decoded into a ring and read in place), against
// libzstd decoding the same bytes in one call into one buffer: both must agree on whether the data is whole,
// and on every byte when it is. Inputs that decode to more than 32 MiB, or whose window ours refuses (over
// 128 MiB, as libzstd's own streaming decoder does), are left out.
#include <sys/mman.h>
#include <unistd.h>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "libraries/kit/stream_decoders.h"

namespace {

constexpr size_t kLimit = 32u << 20;

// False when some frame's window is over what a streaming decoder takes.
bool WindowsTaken(const uint8_t *data, size_t size) {
  while (size > 0) {
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, data, size) != 0) return true;  // damaged or cut: the decoders tell
    if (header.frameType == ZSTD_frame && header.windowSize > (1ull << ZSTD_WINDOWLOG_LIMIT_DEFAULT)) return false;
    const size_t n = ZSTD_findFrameCompressedSize(data, size);
    if (ZSTD_isError(n)) return true;
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!WindowsTaken(data, size)) return 0;
  std::string want(kLimit, '\0');
  const size_t made = ZSTD_decompress(want.data(), want.size(), data, size);
  if (ZSTD_isError(made) && ZSTD_getErrorCode(made) == ZSTD_error_dstSize_tooSmall) return 0;
  const bool whole = !ZSTD_isError(made);
  want.resize(whole ? made : 0);
  // The decoder reads a file by its path: the input goes into a memory file.
  const int fd = memfd_create("zstd-fuzz", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  auto stream = zt::kit::OpenDecodedStream(zt::kit::StreamKind::Zstd, "/proc/self/fd/" + std::to_string(fd), 1);
  if (!stream) std::abort();
  std::string got;
  long n = 0;
  const void *p = nullptr;
  while ((n = stream->next(&p)) > 0) got.append(static_cast<const char *>(p), static_cast<size_t>(n));
  stream.reset();
  close(fd);
  if ((n == 0) != whole) std::abort();
  if (whole && got != want) std::abort();
  return 0;
}
