// libFuzzer harness for the zstd stream decoder (blocks planned, decoded side by side and copied into a ring
// read in place), against libzstd decoding the same bytes in one call into one buffer: both must agree on
// whether the data is whole, and on every byte when it is. libzstd takes two things in one call that ours
// refuses, as libzstd's own streaming calls and its portable code do: blocks larger than their frame's largest
// block, and (on processors with BMI2) four literal streams that stop short of their ends or run on into the
// stream before. Where only libzstd takes an input, the codec, told to take those too, must decode what libzstd
// did. Inputs that decode to more than 32 MiB, or whose window ours refuses (over 128 MiB, as libzstd's own
// streaming decoder does), are left out.
#include <sys/mman.h>
#include <unistd.h>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <optional>

#include "libraries/codecs/le_bytes.h"
#include "libraries/codecs/zstd_block.h"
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

// The frames decoded by the codec alone into one buffer, blocks of any size and literal streams taken as
// libzstd's fast loop takes them: nullopt when it refuses them.
std::optional<std::string> LooseDecode(const uint8_t *data, size_t size) {
  using namespace zt::codecs;
  std::string out;
  while (size > 0) {
    if (size >= 4 && (Le32(data) & 0xFFFFFFF0u) == 0x184D2A50u) {
      if (size < 8 || 8 + static_cast<uint64_t>(Le32(data + 4)) > size) return std::nullopt;
      const size_t skip = 8 + Le32(data + 4);
      data += skip;
      size -= skip;
      continue;
    }
    ZSTD_frameHeader h{};
    if (ZSTD_getFrameHeader(&h, data, size) != 0 || h.dictID != 0) return std::nullopt;
    data += h.headerSize;
    size -= h.headerSize;
    ZstdPlanner planner;
    planner.startFrame();
    ZstdBlock block;
    uint64_t rep[3] = {1, 4, 8};
    const size_t frameStart = out.size();
    for (bool last = false; !last;) {
      if (size < 3) return std::nullopt;
      const uint32_t header = Le24(data);
      if (((header >> 1) & 3) == 3) return std::nullopt;
      data += 3;
      size -= 3;
      const size_t body = ZstdBodySize(header);
      if (body > size || !planner.plan(header, data, body, size_t{1} << 21, block) || !ZstdDecode(block, false))
        return std::nullopt;
      const size_t at = out.size();
      if (at + block.size > kLimit) return std::nullopt;
      out.resize(at + block.size);
      if (!ZstdExecute(block, rep, reinterpret_cast<uint8_t *>(out.data()) + at, at - frameStart, nullptr, 0))
        return std::nullopt;
      data += body;
      size -= body;
      last = block.last;
    }
    if (h.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN && out.size() - frameStart != h.frameContentSize)
      return std::nullopt;
    if (h.checksumFlag) {
      if (size < 4 || static_cast<uint32_t>(XXH64(out.data() + frameStart, out.size() - frameStart, 0)) != Le32(data))
        return std::nullopt;
      data += 4;
      size -= 4;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!WindowsTaken(data, size)) return 0;
  static char *const buffer = new char[kLimit];  // once: zeroing 32 MiB on every run would take most of its time
  const size_t made = ZSTD_decompress(buffer, kLimit, data, size);
  if (ZSTD_isError(made) && ZSTD_getErrorCode(made) == ZSTD_error_dstSize_tooSmall) return 0;
  const bool whole = !ZSTD_isError(made);
  const std::string want(buffer, whole ? made : 0);
  // The decoder reads a file by its path: the input goes into a memory file.
  const int fd = memfd_create("zstd-fuzz", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  auto stream = zt::kit::OpenDecodedStream(zt::kit::StreamKind::Zstd, "/proc/self/fd/" + std::to_string(fd), 4);
  if (!stream) std::abort();
  std::string got;
  long n = 0;
  const void *p = nullptr;
  while ((n = stream->next(&p)) > 0) got.append(static_cast<const char *>(p), static_cast<size_t>(n));
  stream.reset();
  close(fd);
  if ((n == 0) != whole) {
    if (!whole) std::abort();
    const std::optional<std::string> loose = LooseDecode(data, size);
    if (!loose || *loose != want) std::abort();
    return 0;
  }
  if (whole && got != want) std::abort();
  return 0;
}
