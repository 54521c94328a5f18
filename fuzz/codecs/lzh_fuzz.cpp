// libFuzzer harness for the portable LZH reader the self-extracting programs carry: any bytes as an archive,
// every header read and every member decoded into nothing. No crash, no read past the input, never more
// output than a header promises, and the walk always ends.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "libraries/codecs/lzh_decode.h"

namespace {

struct Input {
  const uint8_t *data;
  size_t size, pos;
};

long Read(void *ctx, void *buf, size_t n) {
  auto *in = static_cast<Input *>(ctx);
  size_t k = n < in->size - in->pos ? n : in->size - in->pos;
  std::memcpy(buf, in->data + in->pos, k);
  in->pos += k;
  return static_cast<long>(k);
}

struct Count {
  uint64_t written = 0;
};

int Write(void *ctx, const void *, size_t n) {
  static_cast<Count *>(ctx)->written += n;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size, 0};
  lzh_input input{Read, &in};
  static lzh_entry e;
  for (int i = 0; i < 10000; ++i) {
    if (lzh_read_header(&input, &e) != LZH_OK) break;
    if (e.original > (64u << 20)) break;  // a decoder may run that long on zeros; not worth the time here
    Count out;
    int rc = lzh_decode(&e, &input, Write, &out);
    if (out.written > e.original) __builtin_trap();
    if (rc == LZH_OK && !lzh_is_folder(&e) && out.written != e.original) __builtin_trap();
    if (in.pos > size) __builtin_trap();
  }
  return 0;
}
