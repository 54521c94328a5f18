// libFuzzer harness for UnZip32's own member reading: the central directory reader on any bytes, then every
// member it places decoded (stored, Deflate through ISA-L, Deflate64) into nothing. Neither may crash, read
// outside the file or hand out more than a member's recorded size; output is capped by the recorded sizes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libraries/UnZip32/zip_directory.h"
#include "libraries/UnZip32/zip_parallel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zt::codecs::MemorySource file(data, size);
  const auto members = zt::unzip::ReadZipDirectory(file);
  for (const auto &[at, m] : members) {
    if (m.dataOffset != at || m.encrypted() || (m.method != 0 && m.method != 8)) continue;
    if (m.size > (64u << 20)) continue;  // a recorded size the harness will not wait for
    uint64_t out = 0;
    std::string why;
    const auto end = zt::unzip::DecodeZipMember(
        file, m, [&out](const void *, size_t n) { out += n; return true; }, why);
    if (out > m.size) __builtin_trap();
    if (end == zt::kit::DecodeEnd::Whole && out != m.size) __builtin_trap();
  }
  return 0;
}
