// Round trip of the LZH writer: the input (after two control bytes) is packed as one file and must come back
// byte for byte, with its method and CRC, from our own reader (lzh_decode.c, the self-extracting programs'
// reader) and from libarchive (Unlha32's reader).
//   byte 0: the method (lh5, lh6, lh7 by value % 3) and, from bit 2 on, 1-4 worker threads
//   byte 1: the stretch size: 0 the writer's default, else 1 + byte * 131 bytes (cuts at every bit offset)
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libraries/codecs/lzh_archive_writer.h"
#include "libraries/codecs/lzh_decode.h"

using namespace zt::codecs;

namespace {

class Source final : public ByteSource {
 public:
  Source(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
  long read(uint8_t *buf, size_t n) override {
    n = std::min(n, m_size - m_pos);
    std::memcpy(buf, m_data + m_pos, n);
    m_pos += n;
    return static_cast<long>(n);
  }

 private:
  const uint8_t *m_data;
  size_t m_size;
  size_t m_pos = 0;
};

struct Memory {
  const std::vector<uint8_t> *bytes;
  size_t pos = 0;
};

long ReadMemory(void *ctx, void *buf, size_t n) {
  auto *m = static_cast<Memory *>(ctx);
  n = std::min(n, m->bytes->size() - m->pos);
  std::memcpy(buf, m->bytes->data() + m->pos, n);
  m->pos += n;
  return static_cast<long>(n);
}

int Append(void *ctx, const void *buf, size_t n) {
  static_cast<std::string *>(ctx)->append(static_cast<const char *>(buf), n);
  return 0;
}

[[noreturn]] void Fail(const char *why) {
  std::fprintf(stderr, "round trip failed: %s\n", why);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const LzhMethod method = static_cast<LzhMethod>(data[0] % 3);
  LzhArchiveWriter::Options options;
  options.method = method;
  options.threads = 1 + ((data[0] >> 2) & 3);
  options.stretchBytes = data[1] ? 1 + static_cast<size_t>(data[1]) * 131 : 0;
  const uint8_t *file = data + 2;
  const size_t length = size - 2;

  LzhMemoryArchive archive;
  LzhArchiveWriter writer(archive, options, [](uint64_t) { return true; });
  Source source(file, length);
  LzhHeader header;
  header.file = "f";
  header.unixTime = 1700000000;
  if (!writer.addFile(header, length, source, [&] { return std::make_unique<Source>(file, length); }) ||
      !writer.finish())
    Fail("the writer stopped");
  const std::string want(reinterpret_cast<const char *>(file), length);

  // Our reader.
  Memory memory{&archive.bytes};
  lzh_input in{ReadMemory, &memory};
  lzh_entry entry;
  if (lzh_read_header(&in, &entry) != LZH_OK) Fail("our reader refuses the header");
  const bool stored = std::strcmp(entry.method, "-lh0-") == 0;
  if (!stored && std::strcmp(entry.method, LzhMethodDetails(method).id.data()) != 0) Fail("another method");
  if (!stored && entry.packed >= length) Fail("an encoded member that does not shrink");
  std::string got;
  if (lzh_decode(&entry, &in, Append, &got) != LZH_OK) Fail("our reader refuses the data");
  if (got != want) Fail("our reader gives other bytes");
  if (lzh_read_header(&in, &entry) != LZH_END) Fail("our reader finds more than one member");

  // libarchive.
  struct archive *a = archive_read_new();
  archive_read_support_format_lha(a);
  if (archive_read_open_memory(a, archive.bytes.data(), archive.bytes.size()) != ARCHIVE_OK) Fail("libarchive: open");
  archive_entry *e;
  if (archive_read_next_header(a, &e) != ARCHIVE_OK) Fail("libarchive refuses the header");
  std::string again;
  char buf[65536];
  la_ssize_t n;
  while ((n = archive_read_data(a, buf, sizeof buf)) > 0) again.append(buf, static_cast<size_t>(n));
  if (n < 0) Fail("libarchive refuses the data");
  if (again != want) Fail("libarchive gives other bytes");
  if (archive_read_next_header(a, &e) != ARCHIVE_EOF) Fail("libarchive finds more than one member");
  archive_read_free(a);
  return 0;
}
