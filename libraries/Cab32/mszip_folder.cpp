#include "libraries/Cab32/mszip_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cerrno>

#include "libraries/codecs/file_stream.h"
#include "libraries/codecs/le_bytes.h"

namespace zt::cab {
namespace {

constexpr size_t kHeaderBytes = 36;
constexpr uint16_t kFlagPrevious = 0x1, kFlagNext = 0x2, kFlagReserve = 0x4;
constexpr size_t kBlockHeaderBytes = 8;
constexpr uint32_t kMaxUncompressed = 32768;
constexpr uint32_t kMaxCompressed = 32768 + 6144;
constexpr size_t kFileBuffer = 256 * 1024;

using codecs::Le32;
using codecs::Le16;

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

namespace {

// Sequential reads of the cabinet from one position through one buffer: small blocks must not cost one system
// call each.
class BlockReader {
 public:
  BlockReader(int fd, uint64_t at) : m_fd(fd), m_at(at), m_buffer(kFileBuffer) {}
  bool readExactly(uint8_t *to, size_t size) {
    while (size > 0) {
      if (m_begin == m_end) {
        const ssize_t n = pread(m_fd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(m_at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        m_at += static_cast<uint64_t>(n);
        m_begin = 0;
        m_end = static_cast<size_t>(n);
      }
      const size_t take = std::min(size, m_end - m_begin);
      std::copy_n(m_buffer.data() + m_begin, take, to);
      m_begin += take;
      to += take;
      size -= take;
    }
    return true;
  }

 private:
  int m_fd;
  uint64_t m_at;
  std::vector<uint8_t> m_buffer;
  size_t m_begin = 0, m_end = 0;
};

constexpr size_t kBlocksAhead = 64;  // 2 MiB of decoded data waiting at most

}  // namespace

MszipFolder::MszipFolder() = default;

MszipFolder::~MszipFolder() {
  stop();
  if (m_fd >= 0) ::close(m_fd);
}

bool MszipFolder::open(const std::string &path, const FolderLayout &folder, uint8_t dataReserve) {
  stop();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = codecs::OpenRegularFile(path);
  m_folder = folder;
  m_dataReserve = dataReserve;
  if (m_fd < 0) return false;
  start();
  return true;
}

void MszipFolder::start() {
  m_outStart = 0;
  m_out.clear();
  m_ended = false;
  m_quit = false;
  m_blocks.clear();
  m_thread = std::thread([this] { decodeAll(); });
}

void MszipFolder::stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard lock(m_mu);
    m_quit = true;
  }
  m_room.notify_all();
  m_thread.join();
}

bool MszipFolder::push(Block block) {
  std::unique_lock lock(m_mu);
  m_producerWaits = true;
  m_room.wait(lock, [&] { return m_quit || m_blocks.size() < kBlocksAhead; });
  m_producerWaits = false;
  if (m_quit) return false;
  m_blocks.push_back(std::move(block));
  // Blocks come by the thousand: the reader is woken only when it waits for one.
  if (m_consumerWaits) m_ready.notify_one();
  return true;
}

// Every block of the folder in turn, each checked by its checksum (when it has one) and inflated with the
// block before it as its history; the first that fails ends the folder there.
void MszipFolder::decodeAll() {
  BlockReader file(m_fd, m_folder.dataOffset);
  inflate_state state;
  std::vector<uint8_t> in(kMaxCompressed), previous;
  for (uint16_t b = 0;; ++b) {
    Block block;
    if (b >= m_folder.blocks) {
      block.step = Step::End;
      (void)push(std::move(block));
      return;
    }
    {
      std::lock_guard lock(m_mu);
      if (!m_spare.empty()) {
        block.data = std::move(m_spare.back());
        m_spare.pop_back();
      }
    }
    block.step = [&] {
      uint8_t header[kBlockHeaderBytes + 255];
      if (!file.readExactly(header, kBlockHeaderBytes + m_dataReserve)) return Step::Truncated;
      const uint32_t stored = Le32(header);
      const uint16_t compressed = Le16(header + 4), uncompressed = Le16(header + 6);
      if (compressed < 2 || compressed > kMaxCompressed || uncompressed == 0 || uncompressed > kMaxUncompressed)
        return Step::Damaged;
      if (!file.readExactly(in.data(), compressed)) return Step::Truncated;
      if (stored != 0 && CabChecksum(header + 4, 4, CabChecksum(in.data(), compressed, 0)) != stored)
        return Step::Damaged;
      if (in[0] != 'C' || in[1] != 'K') return Step::Damaged;
      // Each block is a whole deflate stream whose history is the block before it, and makes exactly the
      // bytes its header says.
      block.data.resize(uncompressed);
      isal_inflate_init(&state);
      state.crc_flag = ISAL_DEFLATE;
      if (!previous.empty() &&
          isal_inflate_set_dict(&state, previous.data(), static_cast<uint32_t>(previous.size())) != COMP_OK)
        return Step::Damaged;
      state.next_in = in.data() + 2;
      state.avail_in = compressed - 2u;
      state.next_out = block.data.data();
      state.avail_out = uncompressed;
      const int r = isal_inflate(&state);
      if (r != ISAL_DECOMP_OK || state.block_state != ISAL_BLOCK_FINISH || state.avail_out != 0) return Step::Damaged;
      previous.assign(block.data.begin(), block.data.end());
      return Step::Ok;
    }();
    const bool last = block.step != Step::Ok;
    if (!push(std::move(block)) || last) return;
  }
}

MszipFolder::Step MszipFolder::nextBlock() {
  if (m_ended) return m_endStep;
  Block block;
  {
    std::unique_lock lock(m_mu);
    m_consumerWaits = true;
    m_ready.wait(lock, [&] { return !m_blocks.empty(); });
    m_consumerWaits = false;
    block = std::move(m_blocks.front());
    m_blocks.pop_front();
    // The decoder is woken once half the blocks ahead were read, not for each one.
    if (m_producerWaits && m_blocks.size() <= kBlocksAhead / 2) m_room.notify_one();
  }
  if (block.step != Step::Ok) {
    m_ended = true;
    m_endStep = block.step;
    return block.step;
  }
  m_outStart += m_out.size();
  std::swap(m_out, block.data);
  std::lock_guard lock(m_mu);
  if (block.data.capacity() > 0) m_spare.push_back(std::move(block.data));
  return Step::Ok;
}

DecodeResult MszipFolder::read(uint64_t offset, uint32_t length, Sink &sink) {
  if (m_fd < 0) return DecodeResult::Damaged;
  const uint64_t end = offset + length;
  if (end > static_cast<uint64_t>(m_folder.blocks) * kMaxUncompressed) return DecodeResult::Damaged;
  if (offset < m_outStart) {
    stop();
    start();
  }
  uint64_t want = offset;
  while (want < end) {
    if (want >= m_outStart + m_out.size()) {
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
    const uint64_t stop = std::min(end, m_outStart + m_out.size());
    if (!sink.write(m_out.data() + (want - m_outStart), static_cast<size_t>(stop - want)))
      return DecodeResult::SinkFailed;
    want = stop;
  }
  return DecodeResult::Ok;
}

}  // namespace zt::cab
