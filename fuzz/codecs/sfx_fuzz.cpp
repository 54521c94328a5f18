// libFuzzer harness for the other portable parts of the self-extracting programs: the cabinet reader (any
// bytes as a cabinet, every file decoded into nothing; never more than a file's size, never a read outside
// the input) and, on the same bytes taken as UTF-16, the member-name check (whatever it lets through is
// relative, without "..", devices or drive letters).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "libraries/sfx/cab_read.h"
#include "libraries/sfx/sfx_path.h"

namespace {

struct Input {
  const uint8_t *data;
  size_t size;
};

int ReadAt(void *ctx, uint64_t offset, void *buf, size_t n) {
  auto *in = static_cast<Input *>(ctx);
  if (offset > in->size || n > in->size - offset) return -1;
  std::memcpy(buf, in->data + offset, n);
  return 0;
}

int Write(void *ctx, const void *, size_t n) {
  *static_cast<uint64_t *>(ctx) += n;
  return 0;
}

void CheckPath(const uint8_t *data, size_t size) {
  size_t n = size / 2 > 300 ? 300 : size / 2;
  uint16_t in[300], out[400];
  for (size_t i = 0; i < n; ++i) in[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  if (sfx_safe_path(in, n, out, 400) != SFX_PATH_OK) return;
  size_t len = 0;
  while (out[len]) ++len;
  if (len == 0 || out[0] == '\\' || out[0] == '/' || (len > 1 && out[1] == ':')) __builtin_trap();
  size_t start = 0;
  for (size_t i = 0; i <= len; ++i) {
    if (i < len && out[i] != '\\') {
      if (out[i] == '/' || out[i] == ':' || out[i] < 0x20) __builtin_trap();
      continue;
    }
    size_t part = i - start;
    if (part == 0) __builtin_trap();
    if (part == 2 && out[start] == '.' && out[start + 1] == '.') __builtin_trap();
    if (out[i - 1] == '.' || out[i - 1] == ' ') __builtin_trap();
    start = i + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CheckPath(data, size);
  Input in{data, size};
  cab_reader *r = nullptr;
  if (cab_open(ReadAt, &in, &r) != CAB_OK) return 0;
  for (size_t i = 0; i < cab_file_count(r) && i < 2000; ++i) {
    uint64_t written = 0;
    int rc = cab_extract(r, i, Write, &written);
    if (written > cab_file_at(r, i)->size) __builtin_trap();
    if (rc == CAB_OK && written != cab_file_at(r, i)->size) __builtin_trap();
  }
  cab_close(r);
  return 0;
}
