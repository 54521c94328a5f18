// libFuzzer harness for the Deflate64 inflater: the first byte sets how many bytes each read hands out
// (1-256, so every refill path is met), the rest is the stream. Output is capped at 8 MiB.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "libraries/codecs/deflate64.h"

using namespace zt::codecs;

namespace {

class StepSource final : public ByteSource {
 public:
  StepSource(const uint8_t *data, size_t size, size_t step) : m_data(data), m_size(size), m_step(step) {}
  [[nodiscard]] long read(uint8_t *buf, size_t n) override {
    size_t take = n < m_step ? n : m_step;
    if (take > m_size - m_pos) take = m_size - m_pos;
    std::memcpy(buf, m_data + m_pos, take);
    m_pos += take;
    return static_cast<long>(take);
  }

 private:
  const uint8_t *m_data;
  size_t m_size;
  size_t m_step;
  size_t m_pos = 0;
};

class CountingSink final : public ByteSink {
 public:
  [[nodiscard]] bool write(const uint8_t *data, size_t n) override {
    // Touch every byte so that ASan sees reads of uninitialised or freed window memory.
    for (size_t i = 0; i < n; ++i) sum += data[i];
    written += n;
    return true;
  }
  uint64_t written = 0;
  uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const size_t step = static_cast<size_t>(data[0]) + 1;
  constexpr uint64_t kLimit = 8u << 20;
  StepSource in(data + 1, size - 1, step);
  CountingSink out;
  uint64_t produced = 0;
  const Inflate64Status s = Inflate64(in, out, kLimit, &produced);
  if (produced != out.written) __builtin_trap();
  // The limit is checked every 256 KiB of output at least.
  if (produced > kLimit + 512 * 1024) __builtin_trap();
  if (s == Inflate64Status::Ok && produced > kLimit) __builtin_trap();
  return 0;
}
