// stream_decode FILE [THREADS]: decodes a compressed file (gzip, bzip2, xz, zstd) with the libraries' stream
// decoders and prints the bytes and the checksum-free count, so the decoders can be timed on their own beside
// `pigz -t`, `lbzip2 -t`, `xz -T0 -t`, `zstd -t`. Exit status 0 when the stream was whole.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "libraries/codecs/file_stream.h"
#include "libraries/kit/stream_decoders.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [THREADS]\n", argv[0]);
    return 2;
  }
  zt::codecs::FileSource file;
  uint8_t head[16] = {};
  if (!file.open(argv[1]) || file.readAt(0, head, sizeof head) < 0) return 2;
  const zt::kit::StreamKind kind = zt::kit::DetectStream(head, sizeof head);
  auto stream = zt::kit::OpenDecodedStream(kind, argv[1], argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0);
  if (!stream) return 2;
  unsigned long long total = 0;
  long n = 0;
  const void *p = nullptr;
  while ((n = stream->next(&p)) > 0) total += static_cast<unsigned long long>(n);
  std::printf("%llu bytes%s%s\n", total, n < 0 ? ", error: " : "", n < 0 ? stream->error().c_str() : "");
  return n == 0 ? 0 : 1;
}
