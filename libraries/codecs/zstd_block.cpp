// Hand-written: libzstd decodes a frame's blocks one after another on one thread; this splits each block into
// planning in order, entropy decoding on any thread and match copying in order, accepting what libzstd does.
#include "libraries/codecs/zstd_block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "libraries/codecs/le_bytes.h"

namespace zt::codecs {
namespace {

static_assert(std::endian::native == std::endian::little, "the bit containers are read as little-endian words");

// The decoding loops shift by variable counts at every step: with BMI2's shifts (x86-64-v3) they take a third
// less time, so GCC builds them twice and picks by processor.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZT_ZSTD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZT_ZSTD_CLONES
#endif

inline uint64_t Word64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline unsigned HighBit(uint32_t v) { return 31u - static_cast<unsigned>(std::countl_zero(v)); }  // v != 0

// The backward bit stream of zstd's entropy coders, held in a 64-bit container the way libzstd holds it: what is
// read beyond the stream's start comes out as libzstd's does, so damaged data decodes alike.
class BackBits {
 public:
  enum Status { Unfinished, EndOfBuffer, Completed, Overflow };

  // False when the stream is empty or its last byte lacks the end mark.
  bool init(const uint8_t *src, size_t size) {
    if (size == 0 || src[size - 1] == 0) return false;
    m_start = src;
    const unsigned mark = 8 - HighBit(src[size - 1]);
    if (size >= 8) {
      m_ptr = src + size - 8;
      m_c = Word64(m_ptr);
      m_used = mark;
    } else {
      m_ptr = src;
      m_c = 0;
      for (size_t i = 0; i < size; ++i) m_c |= static_cast<uint64_t>(src[i]) << (8 * i);
      m_used = mark + static_cast<unsigned>(8 - size) * 8;
    }
    return true;
  }
  // As libzstd's fast Huffman loop starts a literal stream: a last byte of zero is taken, and reading on past
  // the stream's start goes into the bytes before it, down to from.
  void initFrom(const uint8_t *from, const uint8_t *src, size_t size) {  // size >= 8
    m_start = from;
    m_ptr = src + size - 8;
    m_c = Word64(m_ptr);
    m_used = src[size - 1] ? 8 - HighBit(src[size - 1]) : 0;
  }
  uint64_t read(unsigned n) {  // n may be 0
    const uint64_t v = (m_c << (m_used & 63)) >> 1 >> ((63 - n) & 63);
    m_used += n;
    return v;
  }
  uint64_t readFast(unsigned n) {  // n >= 1
    const uint64_t v = peek(n);
    m_used += n;
    return v;
  }
  uint64_t peek(unsigned n) const { return (m_c << (m_used & 63)) >> ((64 - n) & 63); }
  void skip(unsigned n) { m_used += n; }
  Status reload() {
    if (m_used > 64) return Overflow;
    if (m_ptr >= m_start + 8) {
      m_ptr -= m_used >> 3;
      m_used &= 7;
      m_c = Word64(m_ptr);
      return Unfinished;
    }
    if (m_ptr == m_start) return m_used < 64 ? EndOfBuffer : Completed;
    size_t n = m_used >> 3;
    Status s = Unfinished;
    if (static_cast<size_t>(m_ptr - m_start) < n) {
      n = static_cast<size_t>(m_ptr - m_start);
      s = EndOfBuffer;
    }
    m_ptr -= n;
    m_used -= static_cast<unsigned>(n) * 8;
    m_c = Word64(m_ptr);
    return s;
  }
  bool atEnd() const { return m_ptr == m_start && m_used == 64; }

 private:
  const uint8_t *m_start = nullptr, *m_ptr = nullptr;
  uint64_t m_c = 0;
  unsigned m_used = 0;
};

// An FSE table description: the normalized counts of the symbols it lists (the rest count zero). The bytes it
// took, or 0 when it is damaged. Bits beyond size read as zero.
size_t ReadCounts(const uint8_t *src, size_t size, unsigned maxSymbol, int16_t *counts, unsigned &symbols,
                  unsigned &log) {
  auto bits = [&](size_t pos, unsigned n) -> uint32_t {
    const size_t at = pos >> 3;
    uint64_t w = 0;
    for (size_t i = 0; i < 5 && at + i < size; ++i) w |= static_cast<uint64_t>(src[at + i]) << (8 * i);
    return static_cast<uint32_t>(w >> (pos & 7)) & ((1u << n) - 1);
  };
  std::fill(counts, counts + maxSymbol + 1, int16_t{0});
  unsigned nbBits = bits(0, 4) + 5;
  if (nbBits > 15) return 0;
  log = nbBits;
  size_t pos = 4;
  int remaining = (1 << nbBits) + 1;
  int threshold = 1 << nbBits;
  ++nbBits;
  unsigned sym = 0;
  bool previous0 = false;
  for (;;) {
    if (previous0) {  // two-bit repeat flags of more zeros; 3 means another flag follows
      for (;;) {
        const unsigned r = bits(pos, 2);
        pos += 2;
        sym += r;
        if (r != 3) break;
      }
      if (sym > maxSymbol) break;
    }
    const int max = (2 * threshold - 1) - remaining;
    const uint32_t v = bits(pos, nbBits);
    int count;
    if (static_cast<int>(v & (threshold - 1)) < max) {
      count = static_cast<int>(v & (threshold - 1));
      pos += nbBits - 1;
    } else {
      count = static_cast<int>(v & (2 * threshold - 1));
      if (count >= threshold) count -= max;
      pos += nbBits;
    }
    --count;  // -1: a probability below one
    remaining -= count < 0 ? -count : count;
    counts[sym++] = static_cast<int16_t>(count);
    previous0 = count == 0;
    if (remaining < threshold) {
      if (remaining <= 1) break;
      nbBits = HighBit(static_cast<uint32_t>(remaining)) + 1;
      threshold = 1 << (nbBits - 1);
    }
    if (sym > maxSymbol) break;
  }
  if (remaining != 1 || sym > maxSymbol + 1) return 0;
  const size_t used = (pos + 7) >> 3;
  if (used > size) return 0;
  symbols = sym;
  return used;
}

// A decoding table's cells in the order FSE spreads symbols: each cell's symbol, and from its count the bits
// and the base of the next state. Calls cell(u, symbol, bits, next) for every cell.
template <typename Cell>
void SpreadFse(const int16_t *counts, unsigned symbols, unsigned log, Cell cell) {
  const uint32_t size = 1u << log;
  std::array<uint8_t, 512> symbolAt{};
  std::array<uint16_t, 256> next{};
  uint32_t high = size - 1;
  for (unsigned s = 0; s < symbols; ++s) {
    if (counts[s] == -1) {
      symbolAt[high--] = static_cast<uint8_t>(s);
      next[s] = 1;
    } else {
      next[s] = static_cast<uint16_t>(counts[s]);
    }
  }
  const uint32_t step = (size >> 1) + (size >> 3) + 3, mask = size - 1;
  uint32_t pos = 0;
  for (unsigned s = 0; s < symbols; ++s) {
    for (int i = 0; i < counts[s]; ++i) {
      symbolAt[pos] = static_cast<uint8_t>(s);
      do pos = (pos + step) & mask;
      while (pos > high);
    }
  }
  for (uint32_t u = 0; u < size; ++u) {
    const unsigned s = symbolAt[u];
    const uint32_t x = next[s]++;
    const unsigned nb = log - HighBit(x);
    cell(u, s, nb, static_cast<uint16_t>((x << nb) - size));
  }
}

struct WeightCell {
  uint16_t next;
  uint8_t bits, symbol;
};

using SeqCell = ZstdSeqCell;
using SeqTable = ZstdSeqTable;

// The three kinds of sequence code: their largest symbol and accuracy, each code's base value and extra bits,
// and the distribution used when a block names none.
struct SeqKind {
  unsigned maxSymbol, maxLog;
  const uint32_t *base;
  const uint8_t *extra;
  unsigned defaultLog;
  std::vector<int16_t> defaults;
};

constexpr uint32_t kLlBase[36] = {0,  1,  2,   3,   4,   5,    6,    7,    8,    9,     10,    11,
                                  12, 13, 14,  15,  16,  18,   20,   22,   24,   28,    32,    40,
                                  48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr uint8_t kLlExtra[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  1,  1,
                                  1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t kMlBase[53] = {3,  4,   5,   6,   7,    8,    9,    10,   11,    12,    13,   14, 15, 16,
                                  17, 18,  19,  20,  21,   22,   23,   24,   25,    26,    27,   28, 29, 30,
                                  31, 32,  33,  34,  35,   37,   39,   41,   43,    47,    51,   59, 67, 83,
                                  99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr uint8_t kMlExtra[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0, 0,
                                  0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// An offset code c stands for (1 << c) plus c bits; past the three repeat values that is the offset plus 3.
constexpr std::array<uint32_t, 32> OffsetBases() {
  std::array<uint32_t, 32> b{};
  b[0] = 0;
  b[1] = 1;
  for (unsigned c = 2; c < 32; ++c) b[c] = (1u << c) - 3;
  return b;
}
constexpr std::array<uint32_t, 32> kOfBase = OffsetBases();
constexpr std::array<uint8_t, 32> OffsetExtras() {
  std::array<uint8_t, 32> e{};
  for (unsigned c = 0; c < 32; ++c) e[c] = static_cast<uint8_t>(c);
  return e;
}
constexpr std::array<uint8_t, 32> kOfExtra = OffsetExtras();

// The format's predefined distributions (accuracy 6, 5 and 6), used by blocks that name none.
const SeqKind kLiterals{35, 9, kLlBase, kLlExtra, 6, {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1,  1,  2,  2,
                                                      2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1}};
const SeqKind kOffsets{31, 8, kOfBase.data(), kOfExtra.data(), 5, {1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                                                                   1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1}};
const SeqKind kMatches{
    52, 9, kMlBase, kMlExtra, 6, {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1}};

void BuildSeqTable(const SeqKind &kind, const int16_t *counts, unsigned symbols, unsigned log, SeqTable &t) {
  t.log = log;
  SpreadFse(counts, symbols, log, [&](uint32_t u, unsigned s, unsigned nb, uint16_t next) {
    t.cells[u] = {next, static_cast<uint8_t>(nb), kind.extra[s], kind.base[s]};
  });
}

SeqTable DefaultTable(const SeqKind &kind) {
  SeqTable t;
  BuildSeqTable(kind, kind.defaults.data(), static_cast<unsigned>(kind.defaults.size()), kind.defaultLog, t);
  return t;
}

}  // namespace

struct ZstdPlanner::Tables {
  std::array<uint16_t, 1 << 12> huffman{};
  unsigned huffmanLog = 0;
  bool huffmanSet = false;
  SeqTable tables[3];  // literal lengths, offsets, match lengths, as the last block described them
  const SeqTable *current[3] = {nullptr, nullptr, nullptr};
  bool sequencesSet = false;
  SeqTable defaults[3] = {DefaultTable(kLiterals), DefaultTable(kOffsets), DefaultTable(kMatches)};
};

namespace {

using Tables = ZstdPlanner::Tables;

// The Huffman weights of the literals' tree, FSE-compressed: how many were decoded, or 0 when damaged.
size_t DecodeWeights(const uint8_t *src, size_t size, uint8_t *weights) {
  int16_t counts[256];
  unsigned symbols = 0, log = 0;
  const size_t head = ReadCounts(src, size, 255, counts, symbols, log);
  if (head == 0 || log > 6) return 0;
  std::array<WeightCell, 64> table{};
  SpreadFse(counts, symbols, log, [&](uint32_t u, unsigned s, unsigned nb, uint16_t next) {
    table[u] = {next, static_cast<uint8_t>(nb), static_cast<uint8_t>(s)};
  });
  BackBits b;
  if (!b.init(src + head, size - head)) return 0;
  size_t state[2];
  for (size_t &s : state) {
    s = b.read(log);
    b.reload();
  }
  // Two states take turns; when one overreads the stream, the other gives the last weight.
  size_t n = 0;
  for (unsigned k = 0;; k ^= 1) {
    if (n > 253) return 0;
    size_t &s = state[k];
    weights[n++] = table[s].symbol;
    s = table[s].next + b.read(table[s].bits);
    if (b.reload() == BackBits::Overflow) {
      weights[n++] = table[state[k ^ 1]].symbol;
      return n;
    }
  }
}

// The literals' Huffman tree description into t: the bytes it took, or 0 when damaged.
size_t ReadHuffmanTree(const uint8_t *src, size_t size, Tables &t) {
  if (size == 0) return 0;
  uint8_t weights[256] = {};
  size_t n, used;
  if (src[0] >= 128) {  // the weights as nibbles
    n = src[0] - 127u;
    used = 1 + (n + 1) / 2;
    if (used > size) return 0;
    for (size_t i = 0; i < n; i += 2) {
      weights[i] = src[1 + i / 2] >> 4;
      weights[i + 1] = src[1 + i / 2] & 15;
    }
  } else {
    used = 1 + src[0];
    if (used > size) return 0;
    n = DecodeWeights(src + 1, src[0], weights);
    if (n == 0) return 0;
  }
  uint32_t ranks[13] = {};
  uint32_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    if (weights[i] > 12) return 0;
    ++ranks[weights[i]];
    total += (1u << weights[i]) >> 1;
  }
  if (total == 0) return 0;
  const unsigned log = HighBit(total) + 1;
  if (log > 12) return 0;
  // The last symbol's weight is what makes the total a power of two.
  const uint32_t rest = (1u << log) - total;
  if ((1u << HighBit(rest)) != rest) return 0;
  weights[n] = static_cast<uint8_t>(HighBit(rest) + 1);
  ++ranks[weights[n]];
  if (ranks[1] < 2 || (ranks[1] & 1)) return 0;
  const size_t symbols = n + 1;
  // Codes by weight, lightest (longest) first, each weight's symbols in order.
  uint32_t start[13] = {};
  for (unsigned w = 1, at = 0; w <= log; ++w) {
    start[w] = at;
    at += ranks[w] << (w - 1);
  }
  for (size_t s = 0; s < symbols; ++s) {
    const unsigned w = weights[s];
    if (w == 0) continue;
    const uint16_t cell = static_cast<uint16_t>((log + 1 - w) << 8 | s);
    std::fill_n(t.huffman.begin() + start[w], size_t{1} << (w - 1), cell);
    start[w] += 1u << (w - 1);
  }
  t.huffmanLog = log;
  return used;
}

// The literals section's header (and tree) into out's plan: the bytes the section takes, or 0 when damaged.
size_t PlanLiterals(Tables &t, const uint8_t *src, size_t size, size_t blockSizeMax, ZstdBlock &out) {
  const unsigned type = src[0] & 3, format = (src[0] >> 2) & 3;
  if (type <= 1) {  // raw or a run
    size_t head, n;
    switch (format) {
      case 1:
        head = 2;
        if (type == 1 && size < 3) return 0;
        n = Le16(src) >> 4;
        break;
      case 3:
        head = 3;
        if (size < (type == 1 ? 4u : 3u)) return 0;
        n = Le24(src) >> 4;
        break;
      default:
        head = 1;
        n = src[0] >> 3;
    }
    if (n > blockSizeMax) return 0;
    const size_t bytes = type == 0 ? n : 1;
    if (head + bytes > size) return 0;
    out.literalType = static_cast<uint8_t>(type);
    out.literalStart = static_cast<uint32_t>(head);
    out.literalBytes = static_cast<uint32_t>(bytes);
    out.literalCount = static_cast<uint32_t>(n);
    return head + bytes;
  }
  if (type == 3 && !t.huffmanSet) return 0;
  if (size < 5) return 0;
  const uint32_t lhc = Le32(src);
  size_t head, n, packed;
  bool single = false;
  switch (format) {
    case 2:
      head = 4;
      n = (lhc >> 4) & 0x3FFF;
      packed = lhc >> 18;
      break;
    case 3:
      head = 5;
      n = (lhc >> 4) & 0x3FFFF;
      packed = (lhc >> 22) + (static_cast<size_t>(src[4]) << 10);
      break;
    default:
      single = format == 0;
      head = 3;
      n = (lhc >> 4) & 0x3FF;
      packed = (lhc >> 14) & 0x3FF;
  }
  if (n > blockSizeMax || (!single && n < 6) || packed + head > size) return 0;
  size_t tree = 0;
  if (type == 2) {
    tree = ReadHuffmanTree(src + head, packed, t);
    if (tree == 0 || tree >= packed) return 0;
    t.huffmanSet = true;
  }
  out.literalType = 2;
  out.singleStream = single;
  out.literalStart = static_cast<uint32_t>(head + tree);
  out.literalBytes = static_cast<uint32_t>(packed - tree);
  out.literalCount = static_cast<uint32_t>(n);
  out.huffmanLog = t.huffmanLog;
  std::copy_n(t.huffman.begin(), size_t{1} << t.huffmanLog, out.huffman.begin());
  return head + packed;
}

// One of the three sequence tables, as the block's mode for it says: the bytes its description took, or -1.
long ReadSeqTable(Tables &t, unsigned which, unsigned mode, const SeqKind &kind, const uint8_t *src, size_t size) {
  switch (mode) {
    case 0:
      t.current[which] = &t.defaults[which];
      return 0;
    case 1: {  // one code for every sequence
      if (size == 0 || src[0] > kind.maxSymbol) return -1;
      SeqTable &table = t.tables[which];
      table.log = 0;
      table.cells[0] = {0, 0, kind.extra[src[0]], kind.base[src[0]]};
      t.current[which] = &table;
      return 1;
    }
    case 2: {
      int16_t counts[64];
      unsigned symbols = 0, log = 0;
      const size_t used = ReadCounts(src, size, kind.maxSymbol, counts, symbols, log);
      if (used == 0 || log > kind.maxLog) return -1;
      BuildSeqTable(kind, counts, symbols, log, t.tables[which]);
      t.current[which] = &t.tables[which];
      return static_cast<long>(used);
    }
    default:  // the previous block's
      return t.sequencesSet ? 0 : -1;
  }
}

// The sequences section's header and tables into out's plan.
bool PlanSequences(Tables &t, const uint8_t *src, size_t size, size_t blockSizeMax, size_t offset, ZstdBlock &out) {
  if (size < 1) return false;
  size_t count = src[0], p = 1;
  if (count > 0x7F) {
    if (count == 0xFF) {
      if (size < 3) return false;
      count = Le16(src + 1) + 0x7F00;
      p = 3;
    } else {
      if (size < 2) return false;
      count = ((count - 0x80) << 8) + src[1];
      p = 2;
    }
  }
  out.sequenceCount = 0;
  if (count == 0) return p == size;
  if (p + 1 > size) return false;
  const uint8_t modes = src[p++];
  if (modes & 3) return false;
  const SeqKind *kinds[3] = {&kLiterals, &kOffsets, &kMatches};
  const unsigned shifts[3] = {6, 4, 2};
  for (unsigned k = 0; k < 3; ++k) {
    const long used = ReadSeqTable(t, k, (modes >> shifts[k]) & 3, *kinds[k], src + p, size - p);
    if (used < 0) return false;
    p += static_cast<size_t>(used);
  }
  t.sequencesSet = true;
  // No block of at most blockSizeMax bytes holds more sequences than a third of that (each match is 3 or more).
  if (count > blockSizeMax / 3 + 1) return false;
  for (unsigned k = 0; k < 3; ++k) {
    out.tables[k].log = t.current[k]->log;
    std::copy_n(t.current[k]->cells.begin(), size_t{1} << t.current[k]->log, out.tables[k].cells.begin());
  }
  out.sequenceStart = static_cast<uint32_t>(offset + p);
  out.sequenceBytes = static_cast<uint32_t>(size - p);
  out.sequenceCount = static_cast<uint32_t>(count);
  return true;
}

// One literal: the code at the stream's next bits.
inline uint8_t DecodeLiteral(BackBits &b, const uint16_t *table, unsigned log) {
  const uint16_t c = table[b.peek(log)];
  b.skip(c >> 8);
  return static_cast<uint8_t>(c);
}

// One Huffman stream into [out, end): false unless it decodes to exactly that many symbols.
ZT_ZSTD_CLONES bool DecodeHuffmanStream(const ZstdBlock &k, const uint8_t *src, size_t size, uint8_t *out,
                                        uint8_t *end) {
  BackBits b;
  if (!b.init(src, size)) return false;
  const unsigned log = k.huffmanLog;
  const uint16_t *table = k.huffman.data();
  while (end - out >= 4 && b.reload() == BackBits::Unfinished) {
    for (int i = 0; i < 4; ++i) *out++ = DecodeLiteral(b, table, log);
  }
  while (out < end) {
    b.reload();
    *out++ = DecodeLiteral(b, table, log);
  }
  b.reload();
  return b.atEnd();
}

// Four Huffman streams after their jump table, into n literals. exact: each stream must end where the next
// begins; else, for streams long enough for libzstd's fast loop, as that loop takes them (see ZstdDecode).
ZT_ZSTD_CLONES bool DecodeHuffman4(const ZstdBlock &k, const uint8_t *src, size_t size, uint8_t *out, size_t n,
                                   bool exact) {
  if (size < 10 || n < 6) return false;
  const size_t l1 = Le16(src), l2 = Le16(src + 2), l3 = Le16(src + 4);
  if (l1 + l2 + l3 + 6 > size) return false;
  const size_t l4 = size - 6 - l1 - l2 - l3;
  const size_t segment = (n + 3) / 4;
  if (3 * segment > n) return false;
  const uint8_t *s = src + 6;
  BackBits b[4];
  const bool loose = !exact && l1 >= 16 && l2 >= 8 && l3 >= 8 && l4 >= 8 && 3 * segment < n;
  if (loose) {
    b[0].initFrom(s, s, l1);
    b[1].initFrom(s, s + l1, l2);
    b[2].initFrom(s, s + l1 + l2, l3);
    b[3].initFrom(s, s + l1 + l2 + l3, l4);
  } else if (!b[0].init(s, l1) || !b[1].init(s + l1, l2) || !b[2].init(s + l1 + l2, l3) ||
             !b[3].init(s + l1 + l2 + l3, l4)) {
    return false;
  }
  uint8_t *o[4] = {out, out + segment, out + 2 * segment, out + 3 * segment};
  uint8_t *const e[4] = {o[1], o[2], o[3], out + n};
  const unsigned log = k.huffmanLog;
  const uint16_t *table = k.huffman.data();
  // Four symbols from each stream at a time (at most 48 bits) while every container holds 57.
  while (e[3] - o[3] >= 4) {
    bool full = true;
    for (auto &bits : b) full &= bits.reload() == BackBits::Unfinished;
    if (!full) break;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) *o[j]++ = DecodeLiteral(b[j], table, log);
  }
  for (int j = 0; j < 4; ++j) {
    while (o[j] < e[j]) {
      b[j].reload();
      *o[j]++ = DecodeLiteral(b[j], table, log);
    }
    b[j].reload();
    if (!loose && !b[j].atEnd()) return false;
  }
  return true;
}

// The sequences' codes and values, as libzstd reads them (its order and its reloads: damaged streams read alike).
ZT_ZSTD_CLONES bool DecodeSequences(ZstdBlock &k) {
  const size_t count = k.sequenceCount;
  BackBits b;
  if (!b.init(k.body.data() + k.sequenceStart, k.sequenceBytes)) return false;
  const SeqCell *ll = k.tables[0].cells.data(), *of = k.tables[1].cells.data(), *ml = k.tables[2].cells.data();
  size_t sLl = b.read(k.tables[0].log);
  b.reload();
  size_t sOf = b.read(k.tables[1].log);
  b.reload();
  size_t sMl = b.read(k.tables[2].log);
  b.reload();
  if (k.sequences.size() < count) k.sequences.resize(count);
  ZstdSequence *seq = k.sequences.data();
  uint64_t literals = 0, matches = 0;
  for (size_t i = 0;;) {
    const SeqCell cl = ll[sLl], co = of[sOf], cm = ml[sMl];
    uint64_t offset;
    if (co.extra > 1)
      offset = co.base + b.readFast(co.extra) + 3;
    else if (co.extra == 1)
      offset = 2 + b.readFast(1);
    else
      offset = 1;
    uint64_t match = cm.base;
    if (cm.extra > 0) match += b.readFast(cm.extra);
    if (cl.extra + cm.extra + co.extra >= 31) b.reload();
    uint64_t lits = cl.base;
    if (cl.extra > 0) lits += b.readFast(cl.extra);
    sLl = cl.next + b.read(cl.bits);
    sMl = cm.next + b.read(cm.bits);
    sOf = co.next + b.read(co.bits);
    literals += lits;
    matches += match;
    seq[i] = {static_cast<uint32_t>(lits), static_cast<uint32_t>(match), offset};
    if (++i == count) break;
    b.reload();
  }
  if (b.reload() < BackBits::Completed) return false;
  if (literals > k.literalCount || matches + k.literalCount > k.blockSizeMax) return false;
  k.size = static_cast<uint32_t>(matches + k.literalCount);
  return true;
}

}  // namespace

ZstdPlanner::ZstdPlanner() : m_t(std::make_unique<Tables>()) {}
ZstdPlanner::~ZstdPlanner() = default;

void ZstdPlanner::startFrame() {
  m_t->huffmanSet = false;
  m_t->sequencesSet = false;
  m_t->current[0] = m_t->current[1] = m_t->current[2] = nullptr;
}

bool ZstdPlanner::plan(uint32_t header, const uint8_t *body, size_t bodySize, size_t blockSizeMax, ZstdBlock &out) {
  out.last = header & 1;
  out.blockSizeMax = static_cast<uint32_t>(blockSizeMax);
  out.sequenceCount = 0;
  out.literalCount = 0;
  const uint32_t size = header >> 3;
  const unsigned type = (header >> 1) & 3;
  if (type == 3 || (type < 2 && size > blockSizeMax) || (type == 2 && (bodySize > 128 * 1024 || bodySize < 2)))
    return false;
  if (type == 1) {
    out.kind = ZstdBlock::Kind::Rle;
    out.size = size;
    out.rle = body[0];
    return true;
  }
  if (out.body.size() < bodySize + ZstdBlock::kSlack) out.body.resize(bodySize + ZstdBlock::kSlack);
  std::memcpy(out.body.data(), body, bodySize);
  if (type == 0) {
    out.kind = ZstdBlock::Kind::Raw;
    out.size = size;
    return true;
  }
  out.kind = ZstdBlock::Kind::Compressed;
  const size_t lit = PlanLiterals(*m_t, body, bodySize, blockSizeMax, out);
  return lit != 0 && PlanSequences(*m_t, body + lit, bodySize - lit, blockSizeMax, lit, out);
}

bool ZstdDecode(ZstdBlock &k, bool exactLiteralStreams) {
  if (k.kind != ZstdBlock::Kind::Compressed) return true;
  if (k.literals.size() < k.literalCount + ZstdBlock::kSlack) k.literals.resize(k.literalCount + ZstdBlock::kSlack);
  uint8_t *lit = k.literals.data();
  const uint8_t *src = k.body.data() + k.literalStart;
  switch (k.literalType) {
    case 0:
      std::memcpy(lit, src, k.literalCount);
      break;
    case 1:
      std::memset(lit, src[0], k.literalCount);
      break;
    default:
      if (k.singleStream ? !DecodeHuffmanStream(k, src, k.literalBytes, lit, lit + k.literalCount)
                         : !DecodeHuffman4(k, src, k.literalBytes, lit, k.literalCount, exactLiteralStreams))
        return false;
  }
  if (k.sequenceCount == 0) {
    k.size = k.literalCount;
    return true;
  }
  return DecodeSequences(k);
}

namespace {

inline void Copy16(uint8_t *d, const uint8_t *s) { std::memcpy(d, s, 16); }

// Copies [s, s + n) to d 16 bytes at a time, writing up to 15 bytes beyond; d and s at least 16 apart.
inline void WildCopy(uint8_t *d, const uint8_t *s, size_t n) {
  uint8_t *const end = d + n;
  do {
    Copy16(d, s);
    d += 16;
    s += 16;
  } while (d < end);
}

// A match whose source may overlap it (offset < 16), writing up to 15 bytes beyond.
inline void OverlapCopy(uint8_t *d, size_t offset, size_t n) {
  const uint8_t *s = d - offset;
  uint8_t *const end = d + n;
  if (offset < 8) {
    for (int i = 0; i < 8; ++i) d[i] = s[i];
    d += 8;
    size_t span = offset;
    while (span < 8) span += offset;  // the pattern repeats every span bytes too, and span >= 8
    s = d - span;
  }
  while (d < end) {
    std::memcpy(d, s, 8);
    d += 8;
    s += 8;
  }
}

// The distance the sequence's offset code stands for, updating the repeated offsets as libzstd does.
inline uint64_t Resolve(uint64_t code, uint32_t literals, uint64_t (&rep)[3]) {
  if (code > 3) {
    rep[2] = rep[1];
    rep[1] = rep[0];
    return rep[0] = code - 3;
  }
  const uint64_t index = code - 1 + (literals == 0);
  if (index == 0) return rep[0];
  uint64_t v = index == 3 ? rep[0] - 1 : rep[index];
  v += v == 0;  // libzstd takes a zero offset as one
  if (index != 1) rep[2] = rep[1];
  rep[1] = rep[0];
  return rep[0] = v;
}

}  // namespace

ZT_ZSTD_CLONES bool ZstdExecute(const ZstdBlock &block, uint64_t (&rep)[3], uint8_t *dst, size_t near,
                                const uint8_t *farEnd, size_t far) {
  switch (block.kind) {
    case ZstdBlock::Kind::Raw:
      std::memcpy(dst, block.body.data(), block.size);
      return true;
    case ZstdBlock::Kind::Rle:
      std::memset(dst, block.rle, block.size);
      return true;
    case ZstdBlock::Kind::Compressed:
      break;
  }
  uint8_t *op = dst;
  uint8_t *const end = dst + block.size;
  const uint8_t *lit = block.literals.data();
  for (uint32_t i = 0; i < block.sequenceCount; ++i) {
    const ZstdSequence &q = block.sequences[i];
    const uint64_t offset = Resolve(q.offset, q.literals, rep);
    const size_t reach = static_cast<size_t>(op - dst) + q.literals + near;  // output behind the match, in one piece
    if (static_cast<size_t>(end - op) >= size_t{q.literals} + q.match + 32 && offset <= reach) {
      Copy16(op, lit);
      if (q.literals > 16) WildCopy(op + 16, lit + 16, q.literals - 16);
      op += q.literals;
      lit += q.literals;
      if (offset >= 16)
        WildCopy(op, op - offset, q.match);
      else
        OverlapCopy(op, static_cast<size_t>(offset), q.match);
      op += q.match;
      continue;
    }
    // Near the block's end, or reaching into the ring's older part: byte by byte where it must.
    std::memcpy(op, lit, q.literals);
    op += q.literals;
    lit += q.literals;
    size_t n = q.match;
    if (offset > reach) {
      if (offset - reach > far) return false;
      const uint8_t *s = farEnd - (offset - reach);
      const size_t take = std::min<size_t>(n, offset - reach);
      std::memcpy(op, s, take);
      op += take;
      n -= take;
      if (n == 0) continue;
      const uint8_t *from = dst - near;  // the match goes on at the start of the output behind it
      for (size_t k = 0; k < n; ++k) op[k] = from[k];
      op += n;
      continue;
    }
    const uint8_t *s = op - offset;
    for (size_t k = 0; k < n; ++k) op[k] = s[k];
    op += n;
  }
  std::memcpy(op, lit, static_cast<size_t>(block.literalCount - (lit - block.literals.data())));
  return true;
}

}  // namespace zt::codecs
