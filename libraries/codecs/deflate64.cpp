// Hand-written: no library packaged for Debian decodes Deflate64 (see deflate64.h).
#include "libraries/codecs/deflate64.h"

#include <cstring>
#include <memory>

namespace zt::codecs {
namespace {

constexpr size_t kWindow = 64 * 1024;        // the largest distance Deflate64 can refer back
constexpr size_t kFlushChunk = 256 * 1024;   // decoded bytes handed to the sink at a time
constexpr size_t kMaxMatch = 3 + 65535;      // length code 285 with all 16 extra bits set
constexpr size_t kCopySlack = 16;            // the match copy writes in 8-byte steps past its end
constexpr size_t kOutSize = kWindow + kFlushChunk + kMaxMatch + kCopySlack;
constexpr size_t kInSize = 64 * 1024;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A Huffman decoding table: a primary table indexed by the next `primaryBits` input bits, and for codes
// longer than that, second-level tables of (longest - primaryBits) bits. An entry is
//   kind (bits 24-25) | length or sub-table bits (16-23) | symbol or sub-table start (0-15);
// kind 0 marks bit patterns no code of an incomplete set reaches.
class HuffmanTable {
 public:
  static constexpr uint32_t kLeaf = 1u << 24;
  static constexpr uint32_t kLink = 2u << 24;

  HuffmanTable(unsigned primaryBits, unsigned maxSymbols)
      : m_primaryBits(primaryBits), m_entries(new uint32_t[(size_t{1} << primaryBits) + maxSymbols * (size_t{1} << (15 - primaryBits))]) {}

  // False when the lengths over-subscribe the code space, or no symbol has a code.
  bool build(const uint8_t *lengths, unsigned n) {
    unsigned count[16] = {};
    unsigned longest = 0;
    for (unsigned i = 0; i < n; ++i) {
      ++count[lengths[i]];
      if (lengths[i] > longest) longest = lengths[i];
    }
    if (longest == 0) return false;
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
      left = left * 2 - static_cast<int>(count[len]);
      if (left < 0) return false;
    }
    // The first code of each length, in canonical order (symbols without a code do not count).
    count[0] = 0;
    unsigned next[16] = {};
    unsigned code = 0;
    for (unsigned len = 1; len <= 15; ++len) {
      code = (code + count[len - 1]) << 1;
      next[len] = code;
    }
    const unsigned primary = m_primaryBits;
    const size_t primarySize = size_t{1} << primary;
    const unsigned subBits = longest > primary ? longest - primary : 0;
    std::memset(m_entries.get(), 0, primarySize * sizeof(uint32_t));
    size_t used = primarySize;
    for (unsigned sym = 0; sym < n; ++sym) {
      const unsigned len = lengths[sym];
      if (len == 0) continue;
      const unsigned rev = Reverse(next[len]++, len);
      if (len <= primary) {
        const uint32_t e = kLeaf | (len << 16) | sym;
        for (size_t i = rev; i < primarySize; i += size_t{1} << len) m_entries[i] = e;
        continue;
      }
      const unsigned prefix = rev & static_cast<unsigned>(primarySize - 1);
      uint32_t &link = m_entries[prefix];
      if ((link & (3u << 24)) != kLink) {
        link = kLink | (subBits << 16) | static_cast<uint32_t>(used);
        std::memset(&m_entries[used], 0, (size_t{1} << subBits) * sizeof(uint32_t));
        used += size_t{1} << subBits;
      }
      uint32_t *sub = &m_entries[link & 0xffff];
      const unsigned rest = len - primary;
      const uint32_t e = kLeaf | (rest << 16) | sym;
      for (size_t i = rev >> primary; i < (size_t{1} << subBits); i += size_t{1} << rest) sub[i] = e;
    }
    return true;
  }

  [[nodiscard]] unsigned primaryBits() const { return m_primaryBits; }
  [[nodiscard]] uint32_t at(size_t i) const { return m_entries[i]; }

 private:
  static unsigned Reverse(unsigned code, unsigned len) {
    unsigned r = 0;
    for (unsigned i = 0; i < len; ++i) {
      r = (r << 1) | (code & 1);
      code >>= 1;
    }
    return r;
  }

  unsigned m_primaryBits;
  std::unique_ptr<uint32_t[]> m_entries;
};

class Inflater {
 public:
  Inflater(ByteSource &in, ByteSink &out, uint64_t limit, Inflate64Counts *counts)
      : m_src(in), m_sink(out), m_limit(limit), m_counts(counts), m_in(new uint8_t[kInSize]),
        m_out(new uint8_t[kOutSize]) {}

  Inflate64Status run() {
    bool last = false;
    while (!last) {
      refill();
      uint64_t header = 0;
      if (!take(3, header)) return fail(Inflate64Status::Truncated);
      last = (header & 1) != 0;
      Inflate64Status s;
      switch (header >> 1) {
        case 0:
          s = stored();
          break;
        case 1:
          s = fixedBlock();
          break;
        case 2:
          s = dynamicBlock();
          break;
        default:
          s = Inflate64Status::BadData;
          break;
      }
      if (s != Inflate64Status::Ok) return fail(s);
    }
    if (!flush(true)) return fail(m_status);
    return Inflate64Status::Ok;
  }

  [[nodiscard]] uint64_t produced() const { return m_handed; }

 private:
  Inflate64Status fail(Inflate64Status s) {
    if (m_status == Inflate64Status::Ok) m_status = s;
    return m_status;
  }

  // Keeps at least 56 bits in the bit buffer while input lasts.
  inline void refill() {
    if (m_inEnd - m_inPos >= 8) {
      uint64_t w;
      std::memcpy(&w, m_in.get() + m_inPos, 8);
      m_bits |= w << m_nbits;
      const unsigned bytes = (63 - m_nbits) >> 3;
      m_inPos += bytes;
      m_nbits += bytes * 8;
      return;
    }
    slowRefill();
  }

  void slowRefill() {
    while (m_nbits <= 56) {
      if (m_inPos == m_inEnd && !fetch()) return;
      m_bits |= static_cast<uint64_t>(m_in[m_inPos++]) << m_nbits;
      m_nbits += 8;
    }
  }

  // More input into m_in; false at the end or on an error (m_readError).
  bool fetch() {
    if (m_eof) return false;
    if (m_inPos > 0) {
      std::memmove(m_in.get(), m_in.get() + m_inPos, m_inEnd - m_inPos);
      m_inEnd -= m_inPos;
      m_inPos = 0;
    }
    long n = m_src.read(m_in.get() + m_inEnd, kInSize - m_inEnd);
    if (n < 0) m_readError = true;
    if (n <= 0) {
      m_eof = true;
      return false;
    }
    m_inEnd += static_cast<size_t>(n);
    return true;
  }

  [[nodiscard]] Inflate64Status shortInput() const {
    return m_readError ? Inflate64Status::ReadError : Inflate64Status::Truncated;
  }

  // n (<= 32) bits, least significant first; false when the input ended before them.
  inline bool take(unsigned n, uint64_t &value) {
    if (n > m_nbits) return false;
    value = m_bits & ((uint64_t{1} << n) - 1);
    m_bits >>= n;
    m_nbits -= n;
    return true;
  }

  // One symbol through table; -1 for a pattern no code reaches, -2 for input ending inside the code.
  inline int decode(const HuffmanTable &t) {
    const unsigned p = t.primaryBits();
    uint32_t e = t.at(m_bits & ((uint64_t{1} << p) - 1));
    unsigned used = 0;
    if ((e & (3u << 24)) == HuffmanTable::kLink) {
      const unsigned sub = (e >> 16) & 0xff;
      e = t.at((e & 0xffff) + ((m_bits >> p) & ((uint64_t{1} << sub) - 1)));
      used = p;
    }
    if ((e & (3u << 24)) != HuffmanTable::kLeaf) return m_nbits >= 15 ? -1 : -2;
    used += (e >> 16) & 0xff;
    if (used > m_nbits) return -2;
    m_bits >>= used;
    m_nbits -= used;
    return static_cast<int>(e & 0xffff);
  }

  // Hands decoded bytes to the sink and keeps the last 64 KiB as the window.
  bool flush(bool all) {
    if (m_pos > m_flushed) {
      if (!m_sink.write(m_out.get() + m_flushed, m_pos - m_flushed)) {
        m_status = Inflate64Status::WriteError;
        return false;
      }
      m_handed += m_pos - m_flushed;
      m_flushed = m_pos;
    }
    if (!all && m_pos > kWindow) {
      std::memmove(m_out.get(), m_out.get() + m_pos - kWindow, kWindow);
      m_pos = kWindow;
      m_flushed = kWindow;
    }
    return true;
  }

  // Called before each symbol: room for the longest match, and the limit.
  inline bool room() {
    if (m_pos < kWindow + kFlushChunk) return true;
    if (m_total > m_limit) {
      m_status = Inflate64Status::BadData;
      return false;
    }
    return flush(false);
  }

  Inflate64Status stored() {
    // To a byte boundary, then LEN and its complement.
    const unsigned skip = m_nbits & 7;
    m_bits >>= skip;
    m_nbits -= skip;
    refill();
    uint64_t len = 0, nlen = 0;
    if (!take(16, len) || !take(16, nlen)) return shortInput();
    if ((len ^ 0xffff) != nlen) return Inflate64Status::BadData;
    while (len > 0) {
      if (!room()) return m_status;
      const size_t space = kWindow + kFlushChunk - m_pos;
      // Whole bytes still in the bit buffer come first.
      if (m_nbits >= 8) {
        m_out[m_pos++] = static_cast<uint8_t>(m_bits);
        m_bits >>= 8;
        m_nbits -= 8;
        ++m_total;
        --len;
        continue;
      }
      // The bit buffer may hold look-ahead copies of the bytes about to be taken directly: drop them.
      m_bits = 0;
      if (m_inPos == m_inEnd && !fetch()) return shortInput();
      size_t n = m_inEnd - m_inPos;
      if (n > len) n = static_cast<size_t>(len);
      if (n > space) n = space;
      std::memcpy(m_out.get() + m_pos, m_in.get() + m_inPos, n);
      m_inPos += n;
      m_pos += n;
      m_total += n;
      len -= n;
    }
    if (m_total > m_limit) return Inflate64Status::BadData;
    return Inflate64Status::Ok;
  }

  Inflate64Status fixedBlock() {
    if (!m_fixedBuilt) {
      uint8_t lengths[288 + 32];
      for (int i = 0; i < 144; ++i) lengths[i] = 8;
      for (int i = 144; i < 256; ++i) lengths[i] = 9;
      for (int i = 256; i < 280; ++i) lengths[i] = 7;
      for (int i = 280; i < 288; ++i) lengths[i] = 8;
      for (int i = 0; i < 32; ++i) lengths[288 + i] = 5;
      if (!m_fixedLit.build(lengths, 288) || !m_fixedDist.build(lengths + 288, 32)) return Inflate64Status::BadData;
      m_fixedBuilt = true;
    }
    return codes(m_fixedLit, m_fixedDist);
  }

  Inflate64Status dynamicBlock() {
    refill();
    uint64_t hlit = 0, hdist = 0, hclen = 0;
    if (!take(5, hlit) || !take(5, hdist) || !take(4, hclen)) return shortInput();
    const unsigned nlit = static_cast<unsigned>(hlit) + 257;
    const unsigned ndist = static_cast<unsigned>(hdist) + 1;
    const unsigned nclen = static_cast<unsigned>(hclen) + 4;
    uint8_t clen[19] = {};
    for (unsigned i = 0; i < nclen; ++i) {
      refill();
      uint64_t v = 0;
      if (!take(3, v)) return shortInput();
      clen[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
    }
    if (!m_lengthCodes.build(clen, 19)) return Inflate64Status::BadData;
    uint8_t lengths[288 + 32] = {};
    const unsigned total = nlit + ndist;
    unsigned i = 0;
    while (i < total) {
      refill();
      int sym = decode(m_lengthCodes);
      if (sym == -2) return shortInput();
      if (sym < 0) return Inflate64Status::BadData;
      if (sym < 16) {
        lengths[i++] = static_cast<uint8_t>(sym);
        continue;
      }
      uint8_t value = 0;
      uint64_t repeat = 0;
      if (sym == 16) {
        if (i == 0) return Inflate64Status::BadData;
        value = lengths[i - 1];
        if (!take(2, repeat)) return shortInput();
        repeat += 3;
      } else if (sym == 17) {
        if (!take(3, repeat)) return shortInput();
        repeat += 3;
      } else {
        if (!take(7, repeat)) return shortInput();
        repeat += 11;
      }
      if (i + repeat > total) return Inflate64Status::BadData;
      while (repeat-- > 0) lengths[i++] = value;
    }
    if (lengths[256] == 0) return Inflate64Status::BadData;  // a block must be able to end
    if (!m_lit.build(lengths, nlit)) return Inflate64Status::BadData;
    // A block of literals only may carry one unused distance code of length zero.
    bool anyDist = false;
    for (unsigned d = 0; d < ndist; ++d) anyDist = anyDist || lengths[nlit + d] != 0;
    if (anyDist) {
      if (!m_dist.build(lengths + nlit, ndist)) return Inflate64Status::BadData;
    } else {
      m_noDistances = true;
    }
    Inflate64Status s = codes(m_lit, m_dist);
    m_noDistances = false;
    return s;
  }

  Inflate64Status codes(const HuffmanTable &lit, const HuffmanTable &dist) {
    uint8_t *const out = m_out.get();
    for (;;) {
      if (!room()) return m_status;
      refill();
      int sym = decode(lit);
      if (sym < 256) {
        if (sym == -2) return shortInput();
        if (sym < 0) return Inflate64Status::BadData;
        out[m_pos++] = static_cast<uint8_t>(sym);
        ++m_total;
        continue;
      }
      if (sym == 256) return m_total > m_limit ? Inflate64Status::BadData : Inflate64Status::Ok;
      const unsigned lcode = static_cast<unsigned>(sym) - 257;
      if (lcode >= 29) return Inflate64Status::BadData;  // 286 and 287 take part in no valid block
      uint64_t extra = 0;
      if (!take(kLengthExtra[lcode], extra)) return shortInput();
      const size_t length = kLengthBase[lcode] + static_cast<size_t>(extra);
      if (lcode == 28 && m_counts) ++m_counts->length285;
      refill();
      if (m_noDistances) return Inflate64Status::BadData;
      int dsym = decode(dist);
      if (dsym == -2) return shortInput();
      if (dsym < 0 || dsym >= 32) return Inflate64Status::BadData;
      if (!take(kDistExtra[dsym], extra)) return shortInput();
      const size_t distance = kDistBase[dsym] + static_cast<size_t>(extra);
      if (m_counts) {
        if (dsym == 30) ++m_counts->distance30;
        if (dsym == 31) ++m_counts->distance31;
      }
      if (distance > m_total || distance > m_pos) return Inflate64Status::BadData;
      copyMatch(out, distance, length);
      m_total += length;
    }
  }

  inline void copyMatch(uint8_t *out, size_t distance, size_t length) {
    uint8_t *dst = out + m_pos;
    const uint8_t *src = dst - distance;
    m_pos += length;
    if (distance >= 8) {
      // 8-byte steps may overrun the end by up to 7 bytes (kCopySlack); each step's source is already
      // written because the distance is at least a step.
      uint8_t *const end = dst + length;
      while (dst < end) {
        uint64_t w;
        std::memcpy(&w, src, 8);
        std::memcpy(dst, &w, 8);
        dst += 8;
        src += 8;
      }
      return;
    }
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
  }

  ByteSource &m_src;
  ByteSink &m_sink;
  uint64_t m_limit;
  Inflate64Counts *m_counts;
  std::unique_ptr<uint8_t[]> m_in;
  std::unique_ptr<uint8_t[]> m_out;
  size_t m_inPos = 0;
  size_t m_inEnd = 0;
  bool m_eof = false;
  bool m_readError = false;
  uint64_t m_bits = 0;
  unsigned m_nbits = 0;
  size_t m_pos = 0;       // next byte in m_out
  size_t m_flushed = 0;   // m_out before this is with the sink
  uint64_t m_total = 0;   // bytes decoded so far
  uint64_t m_handed = 0;  // bytes given to the sink
  Inflate64Status m_status = Inflate64Status::Ok;
  HuffmanTable m_fixedLit{10, 288};
  HuffmanTable m_fixedDist{8, 32};
  HuffmanTable m_lit{10, 288};
  HuffmanTable m_dist{8, 32};
  HuffmanTable m_lengthCodes{7, 19};
  bool m_fixedBuilt = false;
  bool m_noDistances = false;
};

}  // namespace

const char *Inflate64StatusText(Inflate64Status status) {
  switch (status) {
    case Inflate64Status::Ok:
      return "ok";
    case Inflate64Status::BadData:
      return "damaged Deflate64 data";
    case Inflate64Status::Truncated:
      return "Deflate64 data ends early";
    case Inflate64Status::ReadError:
      return "read error";
    case Inflate64Status::WriteError:
      return "output refused";
  }
  return "unknown";
}

Inflate64Status Inflate64(ByteSource &in, ByteSink &out, uint64_t outputLimit, uint64_t *produced,
                          Inflate64Counts *counts) {
  Inflater inflater(in, out, outputLimit, counts);
  Inflate64Status s = inflater.run();
  if (produced) *produced = inflater.produced();
  return s;
}

}  // namespace zt::codecs
