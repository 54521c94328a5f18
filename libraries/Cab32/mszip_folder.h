// Hand-written because libmspack's own inflater takes about 1.35 times zlib's time, and a folder is one stream
// that only one thread can inflate: MSZIP folders of a lone cabinet, the common case, are read and inflated
// here with ISA-L's inflater (about twice zlib's speed), on a thread of their own a few blocks ahead of the
// members' writing. Everything else (stored, LZX, Quantum, sets spread over several cabinets) stays with
// libmspack.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libraries/Cab32/cabinet_set.h"

namespace zt::cab {

// Where each folder's data blocks start, from the cabinet's own header; empty when the header is one this
// reader does not handle (a cabinet of a set), so the caller falls back to libmspack.
struct FolderLayout {
  uint64_t dataOffset = 0;  // in the file: the cabinet's start plus coffCabStart
  uint16_t blocks = 0;      // cCFData
  uint16_t compression = 0; // typeCompress
};
struct CabinetLayout {
  std::vector<FolderLayout> folders;
  uint8_t dataReserve = 0;  // cbCFData: bytes reserved after each data block's header
};
// base: where the cabinet starts in the file (0, or after a self-extractor's program).
[[nodiscard]] bool ReadCabinetLayout(const std::string &path, uint64_t base, CabinetLayout &layout);

// The CAB checksum of a buffer, continuing from seed. A data block's stored checksum is
// CabChecksum(header bytes 4..7, 4, CabChecksum(data, size, 0)); a stored 0 means "none".
[[nodiscard]] uint32_t CabChecksum(const uint8_t *data, size_t size, uint32_t seed);

// The uncompressed stream of one MSZIP folder, decoded forwards by a thread of its own, a bounded number of
// blocks ahead of the reads; a read before the current block restarts the folder from its first block.
class MszipFolder {
 public:
  MszipFolder();
  ~MszipFolder();
  MszipFolder(const MszipFolder &) = delete;
  MszipFolder &operator=(const MszipFolder &) = delete;

  // False when the cabinet cannot be opened.
  [[nodiscard]] bool open(const std::string &path, const FolderLayout &folder, uint8_t dataReserve);
  // Hands bytes [offset, offset + length) of the folder's stream to sink.
  [[nodiscard]] DecodeResult read(uint64_t offset, uint32_t length, Sink &sink);

 private:
  enum class Step { Ok, End, Damaged, Truncated };
  struct Block {
    Step step = Step::Ok;
    std::vector<uint8_t> data;
  };
  void start();
  void stop();
  void decodeAll();  // the decoding thread
  [[nodiscard]] bool push(Block block);
  [[nodiscard]] Step nextBlock();

  int m_fd = -1;
  FolderLayout m_folder;
  uint8_t m_dataReserve = 0;
  // The calling thread's: the block reads are served from.
  uint64_t m_outStart = 0;  // folder offset of m_out[0]
  std::vector<uint8_t> m_out;
  bool m_ended = false;
  Step m_endStep = Step::End;
  // Shared with the decoding thread.
  std::mutex m_mu;
  std::condition_variable m_room, m_ready;
  std::deque<Block> m_blocks;
  std::vector<std::vector<uint8_t>> m_spare;
  bool m_quit = false;
  bool m_producerWaits = false, m_consumerWaits = false;
  std::thread m_thread;
};

}  // namespace zt::cab
