// Hand-written: no well-kept library decodes ARJ's compression methods (0 stored, 1-3 LZ77 + static
// Huffman blocks, 4 LZ77 with fixed variable-length codes).
#include "libraries/codecs/arj_decode.h"

#include "libraries/codecs/crc32.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <vector>

namespace zt::codecs {

const char *ArjStatusText(ArjStatus status) {
  switch (status) {
    case ArjStatus::Ok: return "ok";
    case ArjStatus::End: return "end of archive";
    case ArjStatus::NotArj: return "not an ARJ archive";
    case ArjStatus::BadHeader: return "damaged header";
    case ArjStatus::BadData: return "damaged data";
    case ArjStatus::CrcMismatch: return "CRC error";
    case ArjStatus::Unsupported: return "unsupported method or garbled member";
    case ArjStatus::ReadError: return "read error";
    case ArjStatus::WriteError: return "write error";
  }
  return "?";
}

namespace {

// MSB-first bit reader over at most `limit` bytes of a source. Past the end it feeds zero bytes, so that
// the last code can be looked at with a full 16-bit peek; consuming those padding bits is an error
// (overrun()).
class BitReader {
 public:
  BitReader(ByteSource &src, uint64_t limit) : m_src(src), m_left(limit), m_limitBits(limit * 8) {}

  [[nodiscard]] uint32_t peek16() {
    if (m_count < 16) refill();
    return static_cast<uint32_t>(m_bits >> 48);
  }
  void skip(int n) {
    if (m_count < n) refill();
    m_bits <<= n;
    m_count -= n;
    m_consumed += static_cast<uint64_t>(n);
  }
  [[nodiscard]] uint32_t get(int n) {
    if (n == 0) return 0;
    if (m_count < n) refill();
    uint32_t v = static_cast<uint32_t>(m_bits >> (64 - n));
    m_bits <<= n;
    m_count -= n;
    m_consumed += static_cast<uint64_t>(n);
    return v;
  }
  [[nodiscard]] bool overrun() const { return m_consumed > m_limitBits; }
  [[nodiscard]] bool failed() const { return m_failed; }

 private:
  void refill() {
    while (m_count <= 56) {
      if (m_pos == m_len) fetch();
      uint8_t b = 0;
      if (m_pos < m_len) b = m_buf[m_pos++];
      m_bits |= static_cast<uint64_t>(b) << (56 - m_count);
      m_count += 8;
    }
  }
  void fetch() {
    m_pos = m_len = 0;
    if (m_left == 0 || m_failed) return;
    size_t want = static_cast<size_t>(std::min<uint64_t>(m_left, sizeof m_buf));
    long got = m_src.read(m_buf, want);
    if (got <= 0) {
      // The member's data is shorter than its header says: a read error, or a cut archive.
      m_failed = got < 0;
      m_left = 0;
      return;
    }
    m_len = static_cast<size_t>(got);
    m_left -= static_cast<uint64_t>(got);
  }

  ByteSource &m_src;
  uint64_t m_left;
  uint64_t m_limitBits;
  uint64_t m_consumed = 0;
  uint64_t m_bits = 0;
  int m_count = 0;
  bool m_failed = false;
  uint8_t m_buf[32768];
  size_t m_pos = 0, m_len = 0;
};

// The output side: keeps the last 64 KiB for back references and hands the rest to the sink in large
// pieces, computing the CRC-32 on the way.
class Window {
 public:
  static constexpr size_t kHistory = 65536;
  static constexpr size_t kCapacity = kHistory + 4 * 65536;

  explicit Window(ByteSink &sink) : m_sink(sink), m_buf(new uint8_t[kCapacity]) {}

  [[nodiscard]] bool literal(uint8_t b) {
    if (m_fill == kCapacity && !flush()) return false;
    m_buf[m_fill++] = b;
    ++m_produced;
    return true;
  }
  // The caller has checked 1 <= distance <= produced() and length <= 256.
  [[nodiscard]] bool copy(size_t distance, size_t length) {
    if (m_fill + length > kCapacity && !flush()) return false;
    uint8_t *dst = m_buf.get() + m_fill;
    const uint8_t *from = dst - distance;
    if (distance >= length) {
      std::memcpy(dst, from, length);
    } else {
      for (size_t i = 0; i < length; ++i) dst[i] = from[i];
    }
    m_fill += length;
    m_produced += length;
    return true;
  }
  [[nodiscard]] bool flush() {
    size_t n = m_fill - m_sent;
    if (n > 0) {
      m_crc = Crc32(m_crc, m_buf.get() + m_sent, n);
      if (!m_sink.write(m_buf.get() + m_sent, n)) return false;
    }
    if (m_fill > kHistory) {
      std::memmove(m_buf.get(), m_buf.get() + m_fill - kHistory, kHistory);
      m_fill = kHistory;
    }
    m_sent = m_fill;
    return true;
  }
  [[nodiscard]] uint64_t produced() const { return m_produced; }
  [[nodiscard]] uint32_t crc() const { return m_crc; }

 private:
  ByteSink &m_sink;
  std::unique_ptr<uint8_t[]> m_buf;
  size_t m_fill = 0;
  size_t m_sent = 0;
  uint64_t m_produced = 0;
  uint32_t m_crc = 0;
};

// Canonical Huffman code (shorter codes numerically first, ties by symbol), as ARJ and LHA build them.
// A table lookup on the first kBits bits; longer codes are resolved by walking the lengths.
class Huffman {
 public:
  static constexpr int kMaxLen = 16;
  static constexpr uint32_t kInvalid = 0xFFFFFFFFu;
  static constexpr uint32_t kLong = 0xFFFFFFFEu;

  explicit Huffman(int lookupBits) : m_bits(lookupBits), m_lookup(size_t{1} << lookupBits) {}

  // All codes of length 0: the one symbol is decoded from no bits at all.
  void setSingle(uint16_t symbol) {
    m_single = symbol;
    m_any = true;
  }

  // lengths[0..n): 0 = unused. Refuses an over-full code; an incomplete one is kept (its unused codes
  // decode as an error).
  [[nodiscard]] bool build(const uint8_t *lengths, int n) {
    m_single = -1;
    std::array<uint32_t, kMaxLen + 1> count{};
    for (int i = 0; i < n; ++i) {
      if (lengths[i] > kMaxLen) return false;
      ++count[lengths[i]];
    }
    count[0] = 0;
    int64_t room = 1;
    for (int len = 1; len <= kMaxLen; ++len) {
      room = (room << 1) - count[len];
      if (room < 0) return false;
    }
    m_any = room != (int64_t{1} << kMaxLen);
    uint32_t code = 0, index = 0;
    std::array<uint32_t, kMaxLen + 1> next{};
    for (int len = 1; len <= kMaxLen; ++len) {
      m_first[len] = code;
      m_firstIndex[len] = index;
      m_count[len] = count[len];
      next[len] = index;
      code = (code + count[len]) << 1;
      index += count[len];
    }
    m_sorted.resize(index);
    for (int i = 0; i < n; ++i)
      if (lengths[i]) m_sorted[next[lengths[i]]++] = static_cast<uint16_t>(i);

    std::fill(m_lookup.begin(), m_lookup.end(), kInvalid);
    for (int len = 1; len <= kMaxLen; ++len) {
      for (uint32_t k = 0; k < m_count[len]; ++k) {
        uint32_t c = m_first[len] + k;
        uint16_t sym = m_sorted[m_firstIndex[len] + k];
        if (len <= m_bits) {
          uint32_t lo = c << (m_bits - len), hi = (c + 1) << (m_bits - len);
          for (uint32_t e = lo; e < hi; ++e) m_lookup[e] = (static_cast<uint32_t>(sym) << 8) | static_cast<uint32_t>(len);
        } else {
          m_lookup[c >> (len - m_bits)] = kLong;
        }
      }
    }
    return true;
  }

  // Returns the symbol, or -1 for a code that the table does not hold.
  [[nodiscard]] int decode(BitReader &in) const {
    if (m_single >= 0) return m_single;
    if (!m_any) return -1;
    uint32_t v = in.peek16();
    uint32_t e = m_lookup[v >> (16 - m_bits)];
    if (e == kInvalid) return -1;
    if (e != kLong) {
      in.skip(static_cast<int>(e & 0xFF));
      return static_cast<int>(e >> 8);
    }
    for (int len = m_bits + 1; len <= kMaxLen; ++len) {
      uint32_t c = v >> (16 - len);
      uint32_t k = c - m_first[len];
      if (c >= m_first[len] && k < m_count[len]) {
        in.skip(len);
        return m_sorted[m_firstIndex[len] + k];
      }
    }
    return -1;
  }

 private:
  int m_bits;
  std::vector<uint32_t> m_lookup;
  std::array<uint32_t, kMaxLen + 1> m_first{}, m_firstIndex{}, m_count{};
  std::vector<uint16_t> m_sorted;
  int m_single = -1;
  bool m_any = false;
};

// Methods 1-3: blocks of LZ77 codes, each block with its own three code tables.
class HuffmanDecoder {
 public:
  static constexpr int kThreshold = 3;
  static constexpr int kNC = 255 + 256 + 2 - kThreshold;  // literals + match lengths 3..256
  static constexpr int kNP = 17;                          // distance classes (up to 64 KiB)
  static constexpr int kNT = 19;                          // code-length codes
  static constexpr int kCBits = 9, kPBits = 5, kTBits = 5;

  HuffmanDecoder(BitReader &in, Window &out) : m_in(in), m_out(out) {}

  [[nodiscard]] ArjStatus run(uint64_t originalSize) {
    uint32_t blockLeft = 0;
    while (m_out.produced() < originalSize) {
      if (blockLeft == 0) {
        blockLeft = m_in.get(16);
        if (blockLeft == 0) return ArjStatus::BadData;
        if (!readPtLengths(kNT, kTBits, 3) || !readCLengths() || !readPtLengths(kNP, kPBits, -1))
          return ArjStatus::BadData;
      }
      --blockLeft;
      int c = m_c.decode(m_in);
      if (c < 0) return ArjStatus::BadData;
      if (c < 256) {
        if (!m_out.literal(static_cast<uint8_t>(c))) return ArjStatus::WriteError;
      } else {
        size_t length = static_cast<size_t>(c - (256 - kThreshold));
        int p = m_pt.decode(m_in);
        if (p < 0 || p >= kNP) return ArjStatus::BadData;
        uint32_t distance = p == 0 ? 1 : (1u << (p - 1)) + m_in.get(p - 1) + 1;
        if (distance > m_out.produced() || length > originalSize - m_out.produced()) return ArjStatus::BadData;
        if (!m_out.copy(distance, length)) return ArjStatus::WriteError;
      }
      if (m_in.overrun()) return ArjStatus::BadData;
    }
    return ArjStatus::Ok;
  }

 private:
  // The lengths of the code-length code (nn = kNT) or of the distance code (nn = kNP). A 3-bit length,
  // 7 meaning "7 plus one for every following 1 bit"; after the special-th length a 2-bit count of zeros.
  bool readPtLengths(int nn, int nbits, int special) {
    uint32_t n = m_in.get(nbits);
    if (n == 0) {
      uint32_t c = m_in.get(nbits);
      if (c >= static_cast<uint32_t>(nn)) return false;
      m_pt.setSingle(static_cast<uint16_t>(c));
      std::fill(std::begin(m_ptLen), std::end(m_ptLen), 0);
      return true;
    }
    if (n > static_cast<uint32_t>(nn)) return false;
    std::fill(std::begin(m_ptLen), std::end(m_ptLen), 0);
    uint32_t i = 0;
    while (i < n) {
      uint32_t v = m_in.peek16();
      int c = static_cast<int>(v >> 13);
      if (c == 7) {
        for (uint32_t mask = 1u << 12; (v & mask) != 0; mask >>= 1) ++c;
        if (c > Huffman::kMaxLen) return false;
      }
      m_in.skip(c < 7 ? 3 : c - 3);
      m_ptLen[i++] = static_cast<uint8_t>(c);
      if (static_cast<int>(i) == special) {
        uint32_t zeros = m_in.get(2);
        if (i + zeros > static_cast<uint32_t>(nn)) return false;
        i += zeros;  // already zero
      }
    }
    return m_pt.build(m_ptLen, nn);
  }

  // The lengths of the literal/length code, themselves coded with the code-length code; symbols 0..2 are
  // runs of zeros (1, 3..18, 20..531).
  bool readCLengths() {
    uint32_t n = m_in.get(kCBits);
    if (n == 0) {
      uint32_t c = m_in.get(kCBits);
      if (c >= static_cast<uint32_t>(kNC)) return false;
      m_c.setSingle(static_cast<uint16_t>(c));
      return true;
    }
    if (n > static_cast<uint32_t>(kNC)) return false;
    std::fill(std::begin(m_cLen), std::end(m_cLen), 0);
    uint32_t i = 0;
    while (i < n) {
      int c = m_pt.decode(m_in);
      if (c < 0 || c >= kNT) return false;
      if (c <= 2) {
        uint32_t run = c == 0 ? 1 : c == 1 ? m_in.get(4) + 3 : m_in.get(kCBits) + 20;
        if (i + run > static_cast<uint32_t>(kNC)) return false;
        i += run;
      } else {
        m_cLen[i++] = static_cast<uint8_t>(c - 2);
      }
    }
    return m_c.build(m_cLen, kNC);
  }

  BitReader &m_in;
  Window &m_out;
  Huffman m_c{12};
  Huffman m_pt{8};
  uint8_t m_cLen[kNC]{};
  uint8_t m_ptLen[kNT]{};
};

// Method 4: a literal is a 0 bit and 8 bits; a match has a unary-prefixed length (3..256) and a
// unary-prefixed distance (1..15872).
ArjStatus DecodeFast(BitReader &in, Window &out, uint64_t originalSize) {
  while (out.produced() < originalSize) {
    uint32_t v = in.peek16();
    int ones = std::min(std::countl_one(static_cast<uint16_t>(v)), 7);
    in.skip(ones < 7 ? ones + 1 : 7);
    uint32_t c = ((1u << ones) - 1) + in.get(ones);
    if (c == 0) {
      if (!out.literal(static_cast<uint8_t>(in.get(8)))) return ArjStatus::WriteError;
    } else {
      size_t length = c + 2;
      v = in.peek16();
      int dOnes = std::min(std::countl_one(static_cast<uint16_t>(v)), 4);
      in.skip(dOnes < 4 ? dOnes + 1 : 4);
      uint32_t distance = 512u * ((1u << dOnes) - 1) + in.get(9 + dOnes) + 1;
      if (distance > out.produced() || length > originalSize - out.produced()) return ArjStatus::BadData;
      if (!out.copy(distance, length)) return ArjStatus::WriteError;
    }
    if (in.overrun()) return ArjStatus::BadData;
  }
  return ArjStatus::Ok;
}

ArjStatus CopyStored(ByteSource &in, uint64_t size, ByteSink &out, uint32_t *crc) {
  std::vector<uint8_t> buf(256 * 1024);
  uint32_t c = 0;
  while (size > 0) {
    long got = in.read(buf.data(), static_cast<size_t>(std::min<uint64_t>(size, buf.size())));
    if (got < 0) return ArjStatus::ReadError;
    if (got == 0) return ArjStatus::BadData;  // cut short
    c = Crc32(c, buf.data(), static_cast<size_t>(got));
    if (!out.write(buf.data(), static_cast<size_t>(got))) return ArjStatus::WriteError;
    size -= static_cast<uint64_t>(got);
  }
  *crc = c;
  return ArjStatus::Ok;
}

}  // namespace

ArjStatus ArjDecode(int method, ByteSource &in, uint64_t compressedSize, uint64_t originalSize, ByteSink &out,
                    uint32_t *crc) {
  *crc = 0;
  if (method == 0) {
    if (compressedSize != originalSize) return ArjStatus::BadData;
    return CopyStored(in, originalSize, out, crc);
  }
  if (method < 0 || method > 4) return ArjStatus::Unsupported;
  auto reader = std::make_unique<BitReader>(in, compressedSize);
  Window window(out);
  ArjStatus st;
  if (method == 4) {
    st = DecodeFast(*reader, window, originalSize);
  } else {
    auto decoder = std::make_unique<HuffmanDecoder>(*reader, window);
    st = decoder->run(originalSize);
  }
  if (reader->failed()) return ArjStatus::ReadError;
  if (st != ArjStatus::Ok) return st;
  if (!window.flush()) return ArjStatus::WriteError;
  *crc = window.crc();
  return ArjStatus::Ok;
}

}  // namespace zt::codecs
