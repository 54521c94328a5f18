#include "libraries/UnZip32/zip_parallel.h"

#include <archive.h>
#include <archive_entry.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <vector>

#include "libraries/UnZip32/zip_deflate64.h"
#include "libraries/codecs/crc32.h"

namespace zt::unzip {
namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflate = 8;
constexpr uint16_t kDeflate64 = 9;
constexpr size_t kChunk = 256 * 1024;

kit::DecodeEnd Checked(uint64_t produced, uint32_t crc, const ZipMember &m, std::string &why) {
  if (produced != m.size) {
    why = "data ends before the member's recorded size";
    return kit::DecodeEnd::Other;
  }
  if (crc != m.crc) {
    why = "CRC error";
    return kit::DecodeEnd::Other;
  }
  return kit::DecodeEnd::Whole;
}

// Each worker keeps its buffers and inflater from member to member: fresh large blocks for every member cost
// more than the decoding (the allocator hands them back to the system, and every core flushes its mappings).
struct Scratch {
  inflate_state state;
  std::vector<uint8_t> in = std::vector<uint8_t>(kChunk), out = std::vector<uint8_t>(kChunk);
};
Scratch &ThreadScratch() {
  thread_local std::unique_ptr<Scratch> scratch = std::make_unique<Scratch>();
  return *scratch;
}

kit::DecodeEnd CopyStored(codecs::RandomSource &file, const ZipMember &m,
                          const std::function<bool(const void *, size_t)> &sink, std::string &why) {
  if (m.compressedSize != m.size) {
    why = "stored data of another size than the member's";
    return kit::DecodeEnd::Other;
  }
  std::vector<uint8_t> &buf = ThreadScratch().in;
  uint32_t crc = 0;
  uint64_t done = 0;
  while (done < m.compressedSize) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), m.compressedSize - done));
    const long got = file.readAt(m.dataOffset + done, buf.data(), want);
    if (got <= 0) {
      why = "data ends early (truncated archive)";
      return kit::DecodeEnd::Other;
    }
    crc = codecs::Crc32(crc, buf.data(), static_cast<size_t>(got));
    if (!sink(buf.data(), static_cast<size_t>(got))) return kit::DecodeEnd::OutputFailed;
    done += static_cast<uint64_t>(got);
  }
  return Checked(done, crc, m, why);
}

// Raw Deflate through ISA-L, which keeps the CRC-32 of what it inflates as it goes.
kit::DecodeEnd Inflate(codecs::RandomSource &file, const ZipMember &m,
                       const std::function<bool(const void *, size_t)> &sink, std::string &why) {
  Scratch &scratch = ThreadScratch();
  inflate_state *state = &scratch.state;
  isal_inflate_init(state);
  state->crc_flag = ISAL_GZIP_NO_HDR;
  std::vector<uint8_t> &in = scratch.in, &out = scratch.out;
  uint64_t read = 0, produced = 0;
  for (;;) {
    if (state->avail_in == 0 && read < m.compressedSize) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(in.size(), m.compressedSize - read));
      const long got = file.readAt(m.dataOffset + read, in.data(), want);
      if (got <= 0) {
        why = "data ends early (truncated archive)";
        return kit::DecodeEnd::Other;
      }
      read += static_cast<uint64_t>(got);
      state->next_in = in.data();
      state->avail_in = static_cast<uint32_t>(got);
    }
    const uint32_t inBefore = state->avail_in;
    state->next_out = out.data();
    state->avail_out = static_cast<uint32_t>(out.size());
    const int r = isal_inflate(state);
    if (r < 0) {
      why = "damaged data";
      return kit::DecodeEnd::Other;
    }
    const size_t made = out.size() - state->avail_out;
    produced += made;
    if (produced > m.size) {
      why = "more data than the member's recorded size";
      return kit::DecodeEnd::Other;
    }
    if (made > 0 && !sink(out.data(), made)) return kit::DecodeEnd::OutputFailed;
    if (state->block_state == ISAL_BLOCK_FINISH) break;
    if (made == 0 && state->avail_in == inBefore && read >= m.compressedSize) {
      why = "data ends early (truncated archive)";
      return kit::DecodeEnd::Other;
    }
  }
  return Checked(produced, state->crc, m, why);
}

}  // namespace

kit::DecodeEnd DecodeZipMember(codecs::RandomSource &file, const ZipMember &member,
                               const std::function<bool(const void *, size_t)> &sink, std::string &why) {
  if (member.method == kStored) return CopyStored(file, member, sink, why);
  return Inflate(file, member, sink, why);
}

kit::MemberDecode ZipParallelData::operator()(struct archive *a, struct archive_entry * /*entry*/) {
  if (!m_loaded) {
    m_loaded = true;
    auto file = std::make_shared<codecs::FileSource>();
    if (file->open(m_archive)) {
      m_members = ReadZipDirectory(*file);
      m_file = std::move(file);
    }
  }
  if (m_members.empty() || archive_format(a) != ARCHIVE_FORMAT_ZIP) return nullptr;
  // libarchive has just read this member's local header: its read position is where the data starts.
  const la_int64_t at = archive_filter_bytes(a, 0);
  if (at < 0) return nullptr;
  auto it = m_members.find(static_cast<uint64_t>(at));
  if (it == m_members.end() || it->second.encrypted()) return nullptr;
  const ZipMember m = it->second;
  switch (m.method) {
    case kStored:
    case kDeflate:
      return [file = m_file, m](const std::function<bool(const void *, size_t)> &sink, std::string &why) {
        return DecodeZipMember(*file, m, sink, why);
      };
    case kDeflate64: {
      std::shared_ptr<kit::OwnMemberData> reader =
          Deflate64Reader(m_file, Deflate64Member{m.dataOffset, m.compressedSize, m.size, m.crc});
      return [reader](const std::function<bool(const void *, size_t)> &sink, std::string &why) {
        return reader->decode(sink, why);
      };
    }
    default:
      return nullptr;
  }
}

}  // namespace zt::unzip
