// Hand-written: libbz2 decodes a block with a bit-by-bit Huffman walk and offers no call for one block out of
// a stream; this decodes one block with a table lookup per symbol, accepting and rejecting what libbz2 does.
#include "libraries/codecs/bzip2_block.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zt::codecs {
namespace {

constexpr int kMaxGroups = 6;
constexpr int kMaxAlpha = 258;
constexpr int kMaxSelectors = 18002;  // more are read and ignored, as libbz2 does
constexpr int kGroupSize = 50;
constexpr int kCodeLenSlots = 23;
constexpr int kLongestCode = 20;
constexpr int kFastBits = 10;  // codes up to this long take one lookup
constexpr uint32_t kMaxRunWeight = 2u * 1024 * 1024;
constexpr uint32_t kMaxBlock = 900000;
constexpr size_t kWalkChunk = 4096;

struct CrcTables {
  std::array<std::array<uint32_t, 256>, 8> t{};
  CrcTables() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[0][b] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  }
};
const CrcTables kCrc;

uint32_t LoadBe32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// Reads bits, the top bit of each byte first, from a buffer with enough zero padding after the bits that
// matter: every caller checks the position against the block's end often enough to stay inside it.
struct BitReader {
  const uint8_t *data;
  uint64_t pos;
  [[nodiscard]] uint64_t window() const {  // at least 57 bits from pos, at the top
    uint64_t w;
    std::memcpy(&w, data + (pos >> 3), 8);
    return __builtin_bswap64(w) << (pos & 7);
  }
  uint32_t get(unsigned n) {  // 1 <= n <= 32
    const auto v = static_cast<uint32_t>(window() >> (64 - n));
    pos += n;
    return v;
  }
};

// 20 bits for each of `entries` positions, and room to load 32 bits at the last one.
size_t FollowBytes(size_t entries) { return (20 * entries + 7) / 8 + 4; }

}  // namespace

uint32_t Bzip2CrcUpdate(uint32_t crc, const uint8_t *p, size_t n) {
  const auto &t = kCrc.t;
  while (n >= 8) {
    const uint32_t a = crc ^ LoadBe32(p);
    const uint32_t b = LoadBe32(p + 4);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][b >> 24] ^
          t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
  return crc;
}

// The code tables of one block. limit/base/perm are built as libbz2 builds them and the slow walk follows
// libbz2's, so that even a code that is not a proper prefix code decodes to the same symbols (or fails the
// same way); the lookup table is filled by running that walk on every kFastBits-bit pattern.
struct Bzip2BlockDecoder::Tables {
  std::array<uint8_t, kMaxSelectors> selector{};
  std::array<std::array<uint8_t, kMaxAlpha>, kMaxGroups> len{};
  std::array<std::array<int32_t, kCodeLenSlots>, kMaxGroups> limit{}, base{};
  std::array<std::array<int32_t, kMaxAlpha>, kMaxGroups> perm{};
  std::array<int, kMaxGroups> minLen{};
  // symbol << 5 | length; 0: the code is longer than kFastBits (or does not decode), take the walk
  std::array<std::array<uint16_t, 1 << kFastBits>, kMaxGroups> fast{};

  // The inverse BWT. The sorted column's byte at a position follows from the counts (starts, and the byte
  // at every 256th position to begin the search), so the walk needs only the next position: 20 bits each,
  // packed. A table that small stays in the caches far more when every core walks one.
  std::array<uint32_t, 257> starts{};
  std::array<uint8_t, kMaxBlock / 256 + 2> byteAt256{};
  std::array<uint32_t, kWalkChunk> positions{};
  std::array<uint8_t, kWalkChunk> chunk{};

  [[nodiscard]] uint8_t sortedByte(uint32_t p) const {
    uint32_t c = byteAt256[p >> 8];
    while (starts[c + 1] <= p) ++c;
    return static_cast<uint8_t>(c);
  }

  void build(int g, int alphaSize) {
    const uint8_t *length = len[g].data();
    int lo = 32, hi = 0;
    for (int i = 0; i < alphaSize; ++i) {
      lo = std::min<int>(lo, length[i]);
      hi = std::max<int>(hi, length[i]);
    }
    minLen[g] = lo;
    int32_t *lim = limit[g].data(), *bas = base[g].data(), *per = perm[g].data();
    int pp = 0;
    for (int i = lo; i <= hi; ++i)
      for (int j = 0; j < alphaSize; ++j)
        if (length[j] == i) per[pp++] = j;
    for (int i = pp; i < kMaxAlpha; ++i) per[i] = 0;
    std::fill_n(bas, kCodeLenSlots, 0);
    for (int i = 0; i < alphaSize; ++i) bas[length[i] + 1]++;
    for (int i = 1; i < kCodeLenSlots; ++i) bas[i] += bas[i - 1];
    std::fill_n(lim, kCodeLenSlots, 0);
    int32_t vec = 0;
    for (int i = lo; i <= hi; ++i) {
      vec += bas[i + 1] - bas[i];
      lim[i] = vec - 1;
      vec <<= 1;
    }
    for (int i = lo + 1; i <= hi; ++i) bas[i] = ((lim[i - 1] + 1) << 1) - bas[i];

    uint16_t *f = fast[g].data();
    for (uint32_t v = 0; v < (1u << kFastBits); ++v) {
      uint16_t entry = 0;
      for (int zn = lo; zn <= kFastBits; ++zn) {
        const auto zvec = static_cast<int32_t>(v >> (kFastBits - zn));
        if (zvec <= lim[zn]) {
          const int32_t idx = zvec - bas[zn];
          if (idx >= 0 && idx < kMaxAlpha) entry = static_cast<uint16_t>(per[idx] << 5 | zn);
          break;
        }
      }
      f[v] = entry;
    }
  }
};

Bzip2BlockDecoder::Bzip2BlockDecoder() : t_(std::make_unique<Tables>()) {}
Bzip2BlockDecoder::~Bzip2BlockDecoder() = default;

Bzip2BlockDecoder::Result Bzip2BlockDecoder::read(const uint8_t *data, uint64_t bit, uint64_t endBit, int level) {
  Tables &t = *t_;
  BitReader in{data, bit};
  const auto fail = [&] { return in.pos > endBit ? Result::NeedsMore : Result::Damaged; };
  left_ = 0;
  symbolsEnd_ = 0;
  chunkAt_ = chunkSize_ = 0;
  owed_ = 0;
  if (bit + 57 > endBit) return Result::NeedsMore;
  stored_ = in.get(32);
  if (in.get(1) != 0) return Result::Randomised;
  const uint32_t origPtr = in.get(24);
  const auto blockMax = static_cast<uint32_t>(100000 * level);
  if (origPtr > 10 + blockMax) return Result::Damaged;

  std::array<uint8_t, 256> mtf{};
  int inUse = 0;
  const uint32_t used16 = in.get(16);
  for (int i = 0; i < 16; ++i) {
    if (!(used16 >> (15 - i) & 1)) continue;
    const uint32_t used = in.get(16);
    for (int j = 0; j < 16; ++j)
      if (used >> (15 - j) & 1) mtf[inUse++] = static_cast<uint8_t>(i * 16 + j);
  }
  if (in.pos > endBit) return Result::NeedsMore;
  if (inUse == 0) return Result::Damaged;
  const int alphaSize = inUse + 2;

  const int groups = static_cast<int>(in.get(3));
  if (groups < 2 || groups > kMaxGroups) return fail();
  int selectors = static_cast<int>(in.get(15));
  if (selectors < 1) return fail();
  for (int i = 0; i < selectors; ++i) {
    if (in.pos > endBit) return Result::NeedsMore;
    int j = 0;
    while (in.get(1) != 0)
      if (++j >= groups) return fail();
    if (i < kMaxSelectors) t.selector[i] = static_cast<uint8_t>(j);
  }
  selectors = std::min(selectors, kMaxSelectors);
  {
    std::array<uint8_t, kMaxGroups> order{0, 1, 2, 3, 4, 5};
    for (int i = 0; i < selectors; ++i) {
      int v = t.selector[i];
      const uint8_t front = order[v];
      for (; v > 0; --v) order[v] = order[v - 1];
      order[0] = front;
      t.selector[i] = front;
    }
  }
  for (int g = 0; g < groups; ++g) {
    int curr = static_cast<int>(in.get(5));
    for (int i = 0; i < alphaSize; ++i) {
      for (;;) {
        if (curr < 1 || curr > kLongestCode) return fail();
        if (in.pos > endBit) return Result::NeedsMore;
        if (in.get(1) == 0) break;
        curr += in.get(1) == 0 ? 1 : -1;
      }
      t.len[g][i] = static_cast<uint8_t>(curr);
    }
    t.build(g, alphaSize);
  }

  if (capacity_ < blockMax) {
    bwt_ = std::make_unique_for_overwrite<uint8_t[]>(blockMax);
    follow_ = std::make_unique<uint8_t[]>(FollowBytes(blockMax));
    capacity_ = blockMax;
  }
  uint8_t *tt = bwt_.get();
  std::array<uint32_t, 256> counts{};
  const int eob = inUse + 1;
  uint32_t n = 0;
  uint32_t runLength = 0, runWeight = 1;
  int groupNo = -1, groupLeft = 0;
  const uint16_t *fast = nullptr;
  const int32_t *limit = nullptr, *base = nullptr, *perm = nullptr;
  int minLen = 0;
  for (;;) {
    if (groupLeft == 0) {
      if (++groupNo >= selectors) return fail();
      if (in.pos > endBit) return Result::NeedsMore;
      groupLeft = kGroupSize;
      const int g = t.selector[groupNo];
      fast = t.fast[g].data();
      limit = t.limit[g].data();
      base = t.base[g].data();
      perm = t.perm[g].data();
      minLen = t.minLen[g];
    }
    --groupLeft;
    const uint64_t w = in.window();
    int sym;
    if (const uint16_t e = fast[w >> (64 - kFastBits)]; e != 0) {
      in.pos += e & 31;
      sym = e >> 5;
    } else {
      int zn = minLen;
      auto zvec = static_cast<int32_t>(w >> (64 - zn));
      for (;;) {
        if (zn > kLongestCode) return fail();
        if (zvec <= limit[zn]) break;
        ++zn;
        zvec = static_cast<int32_t>(w >> (64 - zn));
      }
      const int32_t idx = zvec - base[zn];
      if (idx < 0 || idx >= kMaxAlpha) return fail();
      in.pos += static_cast<unsigned>(zn);
      sym = perm[idx];
    }
    if (sym <= 1) {  // RUNA, RUNB: a run of the front byte, its length in bijective base 2
      if (runWeight >= kMaxRunWeight) return fail();
      runLength += static_cast<uint32_t>(sym + 1) * runWeight;
      runWeight <<= 1;
      continue;
    }
    if (runWeight > 1) {
      if (runLength > blockMax - n) return fail();
      const uint8_t uc = mtf[0];
      counts[uc] += runLength;
      std::fill_n(tt + n, runLength, uc);
      n += runLength;
      runLength = 0;
      runWeight = 1;
    }
    if (sym == eob) break;
    if (n >= blockMax) return fail();
    const int nn = sym - 1;
    const uint8_t uc = mtf[nn];
#if defined(__SSE2__)
    if (nn < 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mtf.data()));
      const __m128i shifted = _mm_slli_si128(v, 1);
      const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m128i moved = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(nn + 1)));
      const __m128i r = _mm_or_si128(_mm_and_si128(moved, shifted), _mm_andnot_si128(moved, v));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(mtf.data()), r);
    } else {
      std::memmove(mtf.data() + 1, mtf.data(), static_cast<size_t>(nn));
    }
#else
    std::memmove(mtf.data() + 1, mtf.data(), static_cast<size_t>(nn));
#endif
    mtf[0] = uc;
    counts[uc]++;
    tt[n++] = uc;
  }
  if (in.pos > endBit) return Result::NeedsMore;
  symbolsEnd_ = in.pos;
  if (origPtr >= n || in.pos != endBit) return Result::Damaged;

  // The inverse BWT: each position of the sorted column gets the position that follows it.
  std::array<uint32_t, 256> next{};
  for (uint32_t i = 0, sum = 0; i < 256; ++i) {
    next[i] = sum;
    t.starts[i] = sum;
    sum += counts[i];
  }
  t.starts[256] = n;
  uint8_t *follow = follow_.get();
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = 20 * size_t{next[tt[i]]++};
    uint32_t v;
    std::memcpy(&v, follow + at / 8, 4);
    const unsigned shift = at & 7;
    v = (v & ~(0xFFFFFu << shift)) | i << shift;
    std::memcpy(follow + at / 8, &v, 4);
  }
  for (uint32_t k = 0, c = 0; k << 8 < n; ++k) {
    while (t.starts[c + 1] <= k << 8) ++c;
    t.byteAt256[k] = static_cast<uint8_t>(c);
  }
  tPos_ = origPtr;
  left_ = n;
  chunkAt_ = chunkSize_ = 0;
  last_ = -1;
  run_ = 0;
  owed_ = 0;
  crc_ = 0xFFFFFFFFu;
  return Result::Ok;
}

// The walk through the inverse BWT runs ahead in chunks, free of branches, so that the next load never waits
// for a mispredicted test; the bytes are looked up and RLE1 is undone on the chunk.
long Bzip2BlockDecoder::produce(uint8_t *out, size_t cap) {
  Tables &t = *t_;
  size_t o = 0;
  int last = last_, run = run_;
  while (o < cap) {
    if (owed_ > 0) {
      const size_t m = std::min<size_t>(owed_, cap - o);
      std::memset(out + o, owedByte_, m);
      o += m;
      owed_ -= static_cast<uint32_t>(m);
      continue;
    }
    if (chunkAt_ == chunkSize_) {
      if (left_ == 0) break;
      const uint8_t *follow = follow_.get();
      const auto m = static_cast<uint32_t>(std::min<size_t>(left_, kWalkChunk));
      uint32_t pos = tPos_;
      for (uint32_t i = 0; i < m; ++i) {
        t.positions[i] = pos;
        const size_t at = 20 * size_t{pos};
        uint32_t e;
        std::memcpy(&e, follow + at / 8, 4);
        pos = e >> (at & 7) & 0xFFFFF;
      }
      for (uint32_t i = 0; i < m; ++i) t.chunk[i] = t.sortedByte(t.positions[i]);
      tPos_ = pos;
      left_ -= m;
      chunkAt_ = 0;
      chunkSize_ = m;
    }
    while (chunkAt_ < chunkSize_ && o < cap) {
      const int c = t.chunk[chunkAt_++];
      if (run == 4) {  // after four equal bytes, how many more follow
        owed_ = static_cast<uint32_t>(c);
        owedByte_ = static_cast<uint8_t>(last);
        run = 0;
        last = -1;
        break;
      }
      out[o++] = static_cast<uint8_t>(c);
      if (c == last) {
        ++run;
      } else {
        last = c;
        run = 1;
      }
    }
  }
  last_ = last;
  run_ = run;
  crc_ = Bzip2CrcUpdate(crc_, out, o);
  if (o == 0 && left_ == 0 && chunkAt_ == chunkSize_ && run == 4) return -1;  // a run length is missing
  return static_cast<long>(o);
}

}  // namespace zt::codecs
