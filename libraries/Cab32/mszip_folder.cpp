#include "libraries/Cab32/mszip_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "libraries/codecs/file_stream.h"

namespace zt::cab {
namespace {

constexpr size_t kHeaderBytes = 36;
constexpr uint16_t kFlagPrevious = 0x1, kFlagNext = 0x2, kFlagReserve = 0x4;
constexpr size_t kBlockHeaderBytes = 8;
constexpr uint32_t kMaxUncompressed = 32768;
constexpr uint32_t kMaxCompressed = 32768 + 6144;
constexpr size_t kFileBuffer = 256 * 1024;

uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool PreadExactly(int fd, uint8_t *buffer, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, buffer + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}


}  // namespace

uint32_t CabChecksum(const uint8_t *data, size_t size, uint32_t seed) {
  uint32_t sum = seed;
  size_t words = size / 4;
  for (size_t i = 0; i < words; ++i, data += 4) sum ^= Le32(data);
  uint32_t tail = 0;
  switch (size & 3) {
    case 3:
      tail |= static_cast<uint32_t>(*data++) << 16;
      [[fallthrough]];
    case 2:
      tail |= static_cast<uint32_t>(*data++) << 8;
      [[fallthrough]];
    case 1:
      tail |= *data;
      break;
    default:
      break;
  }
  return sum ^ tail;
}

bool ReadCabinetLayout(const std::string &path, uint64_t base, CabinetLayout &layout) {
  layout = {};
  int fd = codecs::OpenRegularFile(path);
  if (fd < 0) return false;
  uint8_t header[kHeaderBytes + 4] = {};
  const off_t start = static_cast<off_t>(base);
  bool ok = PreadExactly(fd, header, kHeaderBytes, start) && std::equal(header, header + 4, "MSCF");
  uint16_t flags = ok ? Le16(header + 30) : 0;
  ok = ok && !(flags & (kFlagPrevious | kFlagNext));
  size_t at = kHeaderBytes;
  uint8_t folderReserve = 0;
  if (ok && (flags & kFlagReserve)) {
    ok = PreadExactly(fd, header + kHeaderBytes, 4, start + static_cast<off_t>(kHeaderBytes));
    at += 4 + Le16(header + kHeaderBytes);
    folderReserve = header[kHeaderBytes + 2];
    layout.dataReserve = header[kHeaderBytes + 3];
  }
  uint16_t count = ok ? Le16(header + 26) : 0;
  size_t entry = 8 + folderReserve;
  std::vector<uint8_t> folders(entry * count);
  ok = ok && PreadExactly(fd, folders.data(), folders.size(), start + static_cast<off_t>(at));
  ::close(fd);
  if (!ok) return false;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t *f = folders.data() + entry * i;
    layout.folders.push_back({base + Le32(f), Le16(f + 4), Le16(f + 6)});
  }
  return true;
}

MszipFolder::MszipFolder() : m_in(kMaxCompressed), m_out(kMaxUncompressed), m_file(kFileBuffer) {}

MszipFolder::~MszipFolder() {
  if (m_zReady) inflateEnd(&m_z);
  if (m_fd >= 0) ::close(m_fd);
}

bool MszipFolder::open(const std::string &path, const FolderLayout &folder, uint8_t dataReserve) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = codecs::OpenRegularFile(path);
  m_folder = folder;
  m_dataReserve = dataReserve;
  if (!m_zReady) {
    m_zReady = inflateInit2(&m_z, -MAX_WBITS) == Z_OK;
    if (!m_zReady) return false;
  }
  restart();
  return m_fd >= 0;
}

void MszipFolder::restart() {
  m_blocksRead = 0;
  m_outStart = 0;
  m_outLength = 0;
  m_fileAt = m_fileEnd = 0;
  if (m_fd >= 0) (void)lseek(m_fd, static_cast<off_t>(m_folder.dataOffset), SEEK_SET);
  inflateReset(&m_z);
}

bool MszipFolder::readExactly(uint8_t *buffer, size_t size) {
  while (size > 0) {
    if (m_fileAt == m_fileEnd) {
      ssize_t n = ::read(m_fd, m_file.data(), m_file.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      m_fileAt = 0;
      m_fileEnd = static_cast<size_t>(n);
    }
    size_t take = std::min(size, m_fileEnd - m_fileAt);
    std::copy_n(m_file.data() + m_fileAt, take, buffer);
    m_fileAt += take;
    buffer += take;
    size -= take;
  }
  return true;
}

MszipFolder::Step MszipFolder::nextBlock() {
  if (m_blocksRead >= m_folder.blocks) return Step::End;
  uint8_t header[kBlockHeaderBytes + 255];
  if (!readExactly(header, kBlockHeaderBytes + m_dataReserve)) return Step::Truncated;
  uint32_t stored = Le32(header);
  uint16_t compressed = Le16(header + 4), uncompressed = Le16(header + 6);
  if (compressed < 2 || compressed > kMaxCompressed || uncompressed == 0 || uncompressed > kMaxUncompressed)
    return Step::Damaged;
  if (!readExactly(m_in.data(), compressed)) return Step::Truncated;
  if (stored != 0 && CabChecksum(header + 4, 4, CabChecksum(m_in.data(), compressed, 0)) != stored)
    return Step::Damaged;
  if (m_in[0] != 'C' || m_in[1] != 'K') return Step::Damaged;
  // Each block is a whole deflate stream whose history is the block before it.
  m_z.next_in = m_in.data() + 2;
  m_z.avail_in = compressed - 2u;
  m_z.next_out = m_out.data();
  m_z.avail_out = uncompressed;
  int r = inflate(&m_z, Z_FINISH);
  if (r != Z_STREAM_END || m_z.avail_out != 0) return Step::Damaged;
  m_outStart += m_outLength;
  m_outLength = uncompressed;
  ++m_blocksRead;
  inflateReset(&m_z);
  if (inflateSetDictionary(&m_z, m_out.data(), uncompressed) != Z_OK) return Step::Damaged;
  return Step::Ok;
}

DecodeResult MszipFolder::read(uint64_t offset, uint32_t length, Sink &sink) {
  if (m_fd < 0 || !m_zReady) return DecodeResult::Damaged;
  const uint64_t end = offset + length;
  if (end > static_cast<uint64_t>(m_folder.blocks) * kMaxUncompressed) return DecodeResult::Damaged;
  if (offset < m_outStart) restart();
  uint64_t want = offset;
  while (want < end) {
    if (want >= m_outStart + m_outLength) {
      switch (nextBlock()) {
        case Step::Ok:
          continue;
        case Step::End:
        case Step::Truncated:
          return DecodeResult::Truncated;
        case Step::Damaged:
          return DecodeResult::Damaged;
      }
    }
    uint64_t stop = std::min(end, m_outStart + m_outLength);
    if (!sink.write(m_out.data() + (want - m_outStart), static_cast<size_t>(stop - want)))
      return DecodeResult::SinkFailed;
    want = stop;
  }
  return DecodeResult::Ok;
}

}  // namespace zt::cab
