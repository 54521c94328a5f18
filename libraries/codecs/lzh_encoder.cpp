// Hand-written: see lzh_encoder.h.
#include "libraries/codecs/lzh_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zt::codecs {

namespace {

constexpr int kNC = 510;  // literal/length symbols: bytes 0..255, then lengths 3..256
constexpr int kNT = 19;   // code-length symbols: 0, 1, 2 (runs of zero lengths), then lengths 1..16 as 3..18
constexpr int kCBits = 9;
constexpr int kTBits = 5;
constexpr int kMaxPositionCodes = 17;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr int kMaxCodeLength = 16;
constexpr size_t kMaxBlockCodes = 65535;

// Upper bound of one block's bits: the tables (16 + 5 + 19 * 16 + 2 + 9 + 510 * (16 + 9) + 5 + 17 * 16) and
// 16 + 16 + 15 bits per code.
constexpr size_t kMaxTableBits = 13500;
constexpr size_t kMaxCodeBits = 47;

struct Token {
  uint16_t symbol;    // 0..255 a byte, 256.. a match of length symbol - 253
  uint16_t position;  // for a match: distance - 1
};

// The position class of distance - 1: 0 for 0, else its bit width; the class is followed by width - 1 bits.
inline int PositionClass(uint32_t v) { return v == 0 ? 0 : std::bit_width(v); }

// Most significant bit first, into a byte buffer whose room the caller ensures block by block.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t> &out) : m_out(out) {}
  void reserve(size_t moreBits) {
    size_t need = m_used + moreBits / 8 + 16;
    if (need > m_out.size()) m_out.resize(std::max(need, m_out.size() + m_out.size() / 2));
  }
  // value < 2^n, n <= 32.
  void put(uint32_t value, int n) {
    m_acc = (m_acc << n) | value;
    m_count += n;
    if (m_count >= 32) {
      m_count -= 32;
      uint32_t w = static_cast<uint32_t>(m_acc >> m_count);
      uint8_t *p = m_out.data() + m_used;
      p[0] = static_cast<uint8_t>(w >> 24);
      p[1] = static_cast<uint8_t>(w >> 16);
      p[2] = static_cast<uint8_t>(w >> 8);
      p[3] = static_cast<uint8_t>(w);
      m_used += 4;
      m_bits += 32;
    }
  }
  // Pads the last byte with zero bits; returns the count of bits written.
  uint64_t finish() {
    uint64_t total = m_bits + static_cast<uint64_t>(m_count);
    while (m_count > 0) {
      int take = std::min(m_count, 8);
      uint32_t byte = static_cast<uint32_t>(m_acc >> (m_count - take)) & ((1u << take) - 1);
      m_out[m_used++] = static_cast<uint8_t>(byte << (8 - take));
      m_count -= take;
    }
    m_out.resize(m_used);
    return total;
  }

 private:
  std::vector<uint8_t> &m_out;
  size_t m_used = 0;
  uint64_t m_acc = 0;
  int m_count = 0;
  uint64_t m_bits = 0;
};

// Optimal code lengths for freq[0, n), none longer than 16 bits, with the code space filled exactly.
// Unused symbols get 0. Returns the count of used symbols; with fewer than two nothing is set (the block
// then names its lone symbol instead of a code).
int BuildLengths(const uint32_t *freq, int n, uint8_t *lengths, int *lone) {
  std::fill(lengths, lengths + n, 0);
  std::array<uint16_t, kNC> symbols;
  int used = 0;
  for (int i = 0; i < n; ++i)
    if (freq[i]) symbols[used++] = static_cast<uint16_t>(i);
  *lone = used == 1 ? symbols[0] : 0;
  if (used < 2) return used;
  std::sort(symbols.begin(), symbols.begin() + used, [freq](uint16_t a, uint16_t b) {
    return freq[a] != freq[b] ? freq[a] < freq[b] : a < b;
  });
  // Moffat and Katajainen's in-place computation of Huffman code lengths over the ascending weights.
  std::array<uint32_t, kNC> a;
  for (int i = 0; i < used; ++i) a[i] = freq[symbols[i]];
  {
    int root = 0, leaf = 2;
    a[0] += a[1];
    for (int next = 1; next < used - 1; ++next) {
      if (leaf >= used || a[root] < a[leaf]) {
        a[next] = a[root];
        a[root++] = static_cast<uint32_t>(next);
      } else {
        a[next] = a[leaf++];
      }
      if (leaf >= used || (root < next && a[root] < a[leaf])) {
        a[next] += a[root];
        a[root++] = static_cast<uint32_t>(next);
      } else {
        a[next] += a[leaf++];
      }
    }
    a[used - 2] = 0;
    for (int next = used - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
    int avail = 1, inUse = 0, depth = 0, next = used - 1;
    root = used - 2;
    while (avail > 0) {
      while (root >= 0 && static_cast<int>(a[root]) == depth) {
        ++inUse;
        --root;
      }
      while (avail > inUse) {
        a[next--] = static_cast<uint32_t>(depth);
        --avail;
      }
      avail = 2 * inUse;
      ++depth;
      inUse = 0;
    }
  }
  // Lengths beyond 16 are cut and the code space is refilled by lengthening the deepest shorter codes.
  std::array<uint32_t, kNC + 1> count{};
  for (int i = 0; i < used; ++i) ++count[std::min<uint32_t>(a[i], kMaxCodeLength)];
  uint64_t space = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) space += static_cast<uint64_t>(count[l]) << (kMaxCodeLength - l);
  while (space > (uint64_t{1} << kMaxCodeLength)) {
    --count[kMaxCodeLength];
    for (int l = kMaxCodeLength - 1; l > 0; --l) {
      if (count[l]) {
        --count[l];
        count[l + 1] += 2;
        break;
      }
    }
    --space;
  }
  // The most frequent symbols take the shortest codes.
  int k = used - 1;
  for (int l = 1; l <= kMaxCodeLength; ++l)
    for (uint32_t c = 0; c < count[l]; ++c) lengths[symbols[k--]] = static_cast<uint8_t>(l);
  return used;
}

// Makes at least two symbols count: a code of one symbol gets a spare second one, an empty code two spares.
void GiveTwoSymbols(uint32_t *freq, int n) {
  int used = 0, last = -1;
  for (int i = 0; i < n; ++i)
    if (freq[i]) ++used, last = i;
  if (used == 0) freq[0] = freq[1] = 1;
  if (used == 1) freq[last == 0 ? 1 : 0] = 1;
}

// Canonical codes: shorter codes first, equal lengths in symbol order (what every LZH reader builds).
void MakeCodes(const uint8_t *lengths, int n, uint16_t *codes) {
  std::array<uint16_t, kMaxCodeLength + 2> count{}, next{};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) next[l + 1] = static_cast<uint16_t>((next[l] + count[l]) << 1);
  for (int i = 0; i < n; ++i)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
}

// The lengths of the code-length code or of the position code: a 3-bit length up to 6, else 7 and more as
// a run of ones ended by a zero. After the third length of the code-length code (special == 3) a 2-bit
// count of the zero lengths that follow (at most 3, never past the end) replaces them.
void WriteShortLengths(BitWriter &out, const uint8_t *lengths, int total, int countBits, int special) {
  int n = total;
  while (n > 0 && lengths[n - 1] == 0) --n;
  out.put(static_cast<uint32_t>(n), countBits);
  for (int i = 0; i < n;) {
    int k = lengths[i++];
    if (k <= 6)
      out.put(static_cast<uint32_t>(k), 3);
    else
      out.put((1u << (k - 3)) - 2, k - 3);
    if (i == special) {
      int j = i;
      while (j < 6 && j < n && lengths[j] == 0) ++j;
      out.put(static_cast<uint32_t>(j - i), 2);
      i = j;
    }
  }
}

// The literal/length lengths as code-length symbols: runs of zeros as 0 (one; two are two 0s), 1 (3..18,
// 4 bits), 0 + 1 (19), 2 (20.., 9 bits); a length k as k + 2. visit(symbol, extraBits, extraValue).
template <typename Visit>
void VisitLiteralLengths(const uint8_t *lengths, Visit &&visit) {
  int n = kNC;
  while (n > 0 && lengths[n - 1] == 0) --n;
  for (int i = 0; i < n;) {
    int k = lengths[i++];
    if (k != 0) {
      visit(k + 2, 0, 0u);
      continue;
    }
    int run = 1;
    while (i < n && lengths[i] == 0) {
      ++i;
      ++run;
    }
    if (run <= 2) {
      for (int r = 0; r < run; ++r) visit(0, 0, 0u);
    } else if (run <= 18) {
      visit(1, 4, static_cast<uint32_t>(run - 3));
    } else if (run == 19) {
      visit(0, 0, 0u);
      visit(1, 4, 15u);
    } else {
      visit(2, kCBits, static_cast<uint32_t>(run - 20));
    }
  }
}

}  // namespace

int LzhCodeLengths(const uint32_t *freq, int n, uint8_t *lengths) {
  int lone;
  return BuildLengths(freq, n, lengths, &lone);
}

LzhMethodInfo LzhMethodDetails(LzhMethod method) {
  switch (method) {
    case LzhMethod::Lh5: return {"-lh5-", 13, 14, 4};
    case LzhMethod::Lh6: return {"-lh6-", 15, 16, 5};
    case LzhMethod::Lh7: return {"-lh7-", 16, 17, 5};
  }
  return {"-lh5-", 13, 14, 4};
}

struct LzhEncoder::State {
  explicit State(LzhMethod method) : info(LzhMethodDetails(method)) {
    dictionarySize = size_t{1} << info.dictionaryBits;
    maxDistance = static_cast<uint32_t>(dictionarySize - 1);
    hashBits = info.dictionaryBits + 2;
    head.assign(size_t{1} << hashBits, 0);
    prev.assign(dictionarySize, 0);
    tokens.resize(kMaxBlockCodes);
    base = kFirstBase();
  }
  [[nodiscard]] uint32_t kFirstBase() const { return static_cast<uint32_t>(dictionarySize + 1); }

  [[nodiscard]] uint32_t hashAt(const uint8_t *p) const {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    return (v * 0x9E3779B1u) >> (32 - hashBits);
  }
  void insert(const uint8_t *data, size_t p) {
    uint32_t h = hashAt(data + p);
    prev[p & (dictionarySize - 1)] = head[h];
    head[h] = base + static_cast<uint32_t>(p);
  }

  // The longest match for data[p, end) among earlier positions, longer than `better`; 0 when none.
  uint32_t longest(const uint8_t *data, size_t p, size_t end, uint32_t better, int chain, uint32_t *distance) const {
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kMaxMatch, end - p));
    if (better >= limit) return 0;
    const uint8_t *cur = data + p;
    const uint32_t here = base + static_cast<uint32_t>(p);
    uint32_t best = better, bestDistance = 0;
    uint32_t candidate = head[hashAt(cur)];
    while (chain-- > 0) {
      uint32_t d = here - candidate;
      if (d > maxDistance || d == 0) break;
      const uint8_t *q = cur - d;
      if (q[best] == cur[best] && q[0] == cur[0] && q[1] == cur[1]) {
        uint32_t len = 2;
        while (len + 8 <= limit) {
          uint64_t x, y;
          std::memcpy(&x, q + len, 8);
          std::memcpy(&y, cur + len, 8);
          uint64_t diff = x ^ y;
          if (diff) {
            len += static_cast<uint32_t>(std::countr_zero(diff) / 8);
            goto measured;
          }
          len += 8;
        }
        while (len < limit && q[len] == cur[len]) ++len;
      measured:
        if (len > limit) len = limit;
        if (len > best) {
          best = len;
          bestDistance = d;
          if (len >= limit || len >= kNiceLength) break;
        }
      }
      candidate = prev[(candidate - base) & (dictionarySize - 1)];
    }
    if (bestDistance == 0) return 0;
    *distance = bestDistance;
    return best;
  }

  void flushBlock(BitWriter &out, size_t n);
  void encode(const uint8_t *data, size_t history, size_t length, LzhBits &bits);

  static constexpr uint32_t kNiceLength = 256;
  static constexpr int kChain = 192;
  static constexpr uint32_t kGoodLength = 32;
  static constexpr uint32_t kTooFar = 4096;
  static constexpr size_t kBlockCodes = 32768;
  static constexpr size_t kInsertEdge = 16;
  static constexpr size_t kSkipAfter = 256;
  static constexpr size_t kSkipGrowth = 64;
  static constexpr size_t kSkipMost = 8;

  LzhMethodInfo info;
  size_t dictionarySize = 0;
  uint32_t maxDistance = 0;
  int hashBits = 0;
  std::vector<uint32_t> head;
  std::vector<uint32_t> prev;
  uint32_t base = 0;
  std::vector<Token> tokens;
};

void LzhEncoder::State::flushBlock(BitWriter &out, size_t n) {
  if (n == 0) return;
  std::array<uint32_t, kNC> cFreq{};
  std::array<uint32_t, kMaxPositionCodes> pFreq{};
  for (size_t i = 0; i < n; ++i) {
    const Token &t = tokens[i];
    ++cFreq[t.symbol];
    if (t.symbol >= 256) ++pFreq[PositionClass(t.position)];
  }
  out.reserve(kMaxTableBits + n * kMaxCodeBits);
  out.put(static_cast<uint32_t>(n), 16);

  // Every code gets two symbols at least (a spare one that never occurs), never the format's lone-symbol
  // form: Debian 12's libarchive misreads a block whose literal code is one symbol.
  GiveTwoSymbols(cFreq.data(), kNC);
  GiveTwoSymbols(pFreq.data(), info.positionCodes);
  std::array<uint8_t, kNC> cLen;
  std::array<uint16_t, kNC> cCode{};
  int lone = 0;
  BuildLengths(cFreq.data(), kNC, cLen.data(), &lone);
  MakeCodes(cLen.data(), kNC, cCode.data());
  std::array<uint32_t, kNT> tFreq{};
  VisitLiteralLengths(cLen.data(), [&](int symbol, int, uint32_t) { ++tFreq[symbol]; });
  GiveTwoSymbols(tFreq.data(), kNT);
  std::array<uint8_t, kNT> tLen;
  std::array<uint16_t, kNT> tCode{};
  BuildLengths(tFreq.data(), kNT, tLen.data(), &lone);
  MakeCodes(tLen.data(), kNT, tCode.data());
  WriteShortLengths(out, tLen.data(), kNT, kTBits, 3);
  int used = kNC;
  while (used > 0 && cLen[used - 1] == 0) --used;
  out.put(static_cast<uint32_t>(used), kCBits);
  VisitLiteralLengths(cLen.data(), [&](int symbol, int extraBits, uint32_t extra) {
    out.put(tCode[symbol], tLen[symbol]);
    if (extraBits) out.put(extra, extraBits);
  });
  std::array<uint8_t, kMaxPositionCodes> pLen;
  std::array<uint16_t, kMaxPositionCodes> pCode{};
  BuildLengths(pFreq.data(), info.positionCodes, pLen.data(), &lone);
  MakeCodes(pLen.data(), info.positionCodes, pCode.data());
  WriteShortLengths(out, pLen.data(), info.positionCodes, info.positionCountBits, -1);

  for (size_t i = 0; i < n; ++i) {
    const Token &t = tokens[i];
    out.put(cCode[t.symbol], cLen[t.symbol]);
    if (t.symbol >= 256) {
      int c = PositionClass(t.position);
      int extra = c > 1 ? c - 1 : 0;
      uint32_t low = extra ? t.position & ((1u << extra) - 1) : 0;
      out.put((static_cast<uint32_t>(pCode[c]) << extra) | low, pLen[c] + extra);
    }
  }
}

void LzhEncoder::State::encode(const uint8_t *data, size_t history, size_t length, LzhBits &bits) {
  bits.bytes.clear();
  bits.bitCount = 0;
  if (length == 0) return;
  // Positions of an earlier call are told apart by the base: they all lie more than a window behind.
  const size_t span = history + length;
  if (static_cast<uint64_t>(base) + span + 2 * dictionarySize >= 0xF0000000u) {
    std::fill(head.begin(), head.end(), 0);
    std::fill(prev.begin(), prev.end(), 0);
    base = kFirstBase();
  }
  const size_t end = span;
  for (size_t p = history > dictionarySize ? history - dictionarySize : 0; p < history; ++p)
    if (p + kMinMatch <= end) insert(data, p);

  BitWriter out(bits.bytes);
  bits.bytes.reserve(length / 2 + 64);
  size_t n = 0;
  auto emit = [&](uint16_t symbol, uint16_t position) {
    tokens[n++] = Token{symbol, position};
    if (n == kBlockCodes) {
      flushBlock(out, n);
      n = 0;
    }
  };
  auto literal = [&](size_t p) { emit(data[p], 0); };
  auto match = [&](uint32_t len, uint32_t distance) {
    emit(static_cast<uint16_t>(256 + len - kMinMatch), static_cast<uint16_t>(distance - 1));
  };
  // The positions a match covers go into the hash chains, except the middle of a long one: its start and
  // end are what later matches find, and a run of one byte would otherwise cost a chain step per byte.
  auto insertRange = [&](size_t from, size_t to) {
    if (to - from > 2 * kInsertEdge) {
      for (size_t q = from; q < from + kInsertEdge; ++q) insert(data, q);
      from = to - kInsertEdge;
    }
    for (size_t q = from; q < to; ++q)
      if (q + kMinMatch <= end) insert(data, q);
  };

  // Lazy matching: a match found at p is kept only when p + 1 has no longer one.
  uint32_t prevLen = 0, prevDistance = 0;
  size_t misses = 0;
  size_t p = history;
  while (p < end) {
    uint32_t len = 0, distance = 0;
    if (p + kMinMatch <= end) {
      int chain = prevLen >= kGoodLength ? kChain / 4 : kChain;
      len = longest(data, p, end, std::max<uint32_t>(prevLen, kMinMatch - 1), chain, &distance);
      if (len == kMinMatch && distance > kTooFar) len = 0;
      insert(data, p);
    }
    if (prevLen >= kMinMatch && len <= prevLen) {
      match(prevLen, prevDistance);
      insertRange(p + 1, p - 1 + prevLen);
      p = p - 1 + prevLen;
      prevLen = 0;
      continue;
    }
    if (prevLen >= kMinMatch) literal(p - 1);
    if (len >= kMinMatch) {
      if (len >= kNiceLength || p + len >= end) {
        match(len, distance);
        insertRange(p + 1, p + len);
        p += len;
        prevLen = 0;
        continue;
      }
      prevLen = len;
      prevDistance = distance;
    } else {
      literal(p);
      prevLen = 0;
      // Long stretches without any match (compressed or random data) are searched ever more sparsely: the
      // positions passed over are neither searched nor remembered.
      if (++misses > kSkipAfter) {
        size_t step = std::min<size_t>((misses - kSkipAfter) / kSkipGrowth, kSkipMost);
        for (size_t k = 0; k < step && p + 1 < end; ++k) literal(++p);
      }
      ++p;
      continue;
    }
    misses = 0;
    ++p;
  }
  if (prevLen >= kMinMatch) match(prevLen, prevDistance);
  flushBlock(out, n);
  bits.bitCount = out.finish();
  base += static_cast<uint32_t>(span + dictionarySize + 1);
}

LzhEncoder::LzhEncoder(LzhMethod method) : m_method(method), m_state(std::make_unique<State>(method)) {}
LzhEncoder::~LzhEncoder() = default;

void LzhEncoder::encode(const uint8_t *data, size_t history, size_t length, LzhBits &out) {
  m_state->encode(data, history, length, out);
}

void LzhBitJoiner::shiftIn(const LzhBits &bits) {
  // m_carryBits (1..7) bits wait in the top of m_carry: the output is those bits followed by the source's,
  // made eight bytes at a time. The source's padding bits are zero, so the output's are too.
  const int c = m_carryBits;
  const size_t srcBytes = static_cast<size_t>((bits.bitCount + 7) / 8);
  const uint64_t total = static_cast<uint64_t>(c) + bits.bitCount;
  const size_t whole = static_cast<size_t>(total / 8);
  if (m_shifted.size() < srcBytes + 1) m_shifted.resize(srcBytes + 1 + srcBytes / 4);
  const uint8_t *src = bits.bytes.data();
  uint8_t *out = m_shifted.data();
  uint64_t carry = static_cast<uint64_t>(m_carry) << 56;
  size_t i = 0;
  for (; i + 8 <= srcBytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, src + i, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    uint64_t o = carry | (w >> c);
    if constexpr (std::endian::native == std::endian::little) o = __builtin_bswap64(o);
    std::memcpy(out + i, &o, 8);
    carry = w << (64 - c);
  }
  uint8_t carryByte = static_cast<uint8_t>(carry >> 56);
  for (; i < srcBytes; ++i) {
    out[i] = static_cast<uint8_t>(carryByte | (src[i] >> c));
    carryByte = static_cast<uint8_t>(src[i] << (8 - c));
  }
  out[srcBytes] = carryByte;
  m_shiftedSize = whole;
  m_carryBits = static_cast<int>(total % 8);
  m_carry = m_carryBits ? out[whole] : 0;
  m_total += bits.bitCount;
}

}  // namespace zt::codecs
