// Deflate64 members, which libarchive 3.6 cannot decode, found through the central directory (zip_directory)
// and decoded by the codecs' inflater, their CRC-32 and size checked.
#include "libraries/UnZip32/zip_deflate64.h"
#include "libraries/UnZip32/zip_directory.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <vector>

#include "libraries/codecs/crc32.h"
#include "libraries/codecs/deflate64.h"

namespace zt::unzip {
namespace {

constexpr uint16_t kMethodDeflate64 = 9;

// Reads the range [offset, offset + length) and counts how far it got.
class CountingRange final : public codecs::ByteSource {
 public:
  CountingRange(codecs::RandomSource &file, uint64_t offset, uint64_t length, uint64_t &position)
      : m_file(file), m_end(offset + length), m_position(position) {
    m_position = offset;
  }
  [[nodiscard]] long read(uint8_t *buf, size_t n) override {
    if (m_position >= m_end) return 0;
    if (n > m_end - m_position) n = static_cast<size_t>(m_end - m_position);
    const long got = m_file.readAt(m_position, buf, n);
    if (got > 0) m_position += static_cast<uint64_t>(got);
    return got;
  }

 private:
  codecs::RandomSource &m_file;
  uint64_t m_end;
  uint64_t &m_position;
};

class CrcSink final : public codecs::ByteSink {
 public:
  explicit CrcSink(const std::function<bool(const void *, size_t)> &sink) : m_sink(sink) {}
  [[nodiscard]] bool write(const uint8_t *data, size_t n) override {
    crc = codecs::Crc32(crc, data, n);
    return m_sink(data, n);
  }
  uint32_t crc = 0;

 private:
  const std::function<bool(const void *, size_t)> &m_sink;
};

class Deflate64Data final : public kit::OwnMemberData {
 public:
  Deflate64Data(std::shared_ptr<codecs::FileSource> file, const Deflate64Member &member)
      : m_file(std::move(file)), m_member(member), m_position(member.dataOffset) {}

  [[nodiscard]] kit::DecodeEnd decode(const std::function<bool(const void *, size_t)> &sink,
                                      std::string &why) override {
    CountingRange in(*m_file, m_member.dataOffset, m_member.compressedSize, m_position);
    CrcSink out(sink);
    uint64_t produced = 0;
    const codecs::Inflate64Status s = codecs::Inflate64(in, out, m_member.size, &produced);
    if (s == codecs::Inflate64Status::WriteError) return kit::DecodeEnd::OutputFailed;
    if (s != codecs::Inflate64Status::Ok) {
      why = codecs::Inflate64StatusText(s);
      return kit::DecodeEnd::Other;
    }
    if (produced != m_member.size) {
      why = "Deflate64 data ends before the member's recorded size";
      return kit::DecodeEnd::Other;
    }
    if (out.crc != m_member.crc) {
      why = "CRC error";
      return kit::DecodeEnd::Other;
    }
    return kit::DecodeEnd::Whole;
  }
  [[nodiscard]] uint64_t position() const override { return m_position; }

 private:
  std::shared_ptr<codecs::FileSource> m_file;
  Deflate64Member m_member;
  uint64_t m_position;
};

}  // namespace

std::map<uint64_t, Deflate64Member> FindDeflate64Members(codecs::RandomSource &file) {
  std::map<uint64_t, Deflate64Member> members;
  // Encrypted members are left to libarchive, which refuses them.
  for (const auto &[at, m] : ReadZipDirectory(file))
    if (m.method == kMethodDeflate64 && !m.encrypted()) members.emplace(at, Deflate64Member{m.dataOffset, m.compressedSize, m.size, m.crc});
  return members;
}

std::unique_ptr<kit::OwnMemberData> Deflate64Reader(std::shared_ptr<codecs::FileSource> file,
                                                   const Deflate64Member &member) {
  return std::make_unique<Deflate64Data>(std::move(file), member);
}

std::unique_ptr<kit::OwnMemberData> Deflate64Hook::operator()(struct archive *a, struct archive_entry * /*entry*/) {
  if (!m_loaded) {
    m_loaded = true;
    auto file = std::make_shared<codecs::FileSource>();
    if (file->open(m_archive)) {
      m_members = FindDeflate64Members(*file);
      if (!m_members.empty()) m_file = std::move(file);
    }
  }
  if (m_members.empty() || archive_format(a) != ARCHIVE_FORMAT_ZIP) return nullptr;
  // libarchive has just read this member's local header: its read position is where the data starts.
  const la_int64_t at = archive_filter_bytes(a, 0);
  if (at < 0) return nullptr;
  auto it = m_members.find(static_cast<uint64_t>(at));
  if (it == m_members.end()) return nullptr;
  return std::make_unique<Deflate64Data>(m_file, it->second);
}

}  // namespace zt::unzip
