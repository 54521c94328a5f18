#include "libraries/codecs/bzip2_encode.h"

#include <divsufsort.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <numeric>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "libraries/codecs/bzip2_block.h"

namespace zt::codecs {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr int kMaxGroups = 6;
constexpr int kMaxAlpha = 258;  // 256 bytes, and a second run symbol and the end of block
constexpr int kGroupSize = 50;
constexpr int kMaxCodeLength = 17;  // what bzip2 itself writes; readers allow 20
constexpr int kIterations = 4;

// The first k >= from with p[k..k+3] all equal and k + 4 <= limit, or kNone.
size_t NextRunOfFour(const uint8_t *p, size_t from, size_t limit) {
  size_t k = from;
#if defined(__SSE2__)
  while (k + 19 <= limit) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k + 2));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k + 3));
    const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_and_si128(_mm_cmpeq_epi8(b, c), _mm_cmpeq_epi8(c, d)));
    const int mask = _mm_movemask_epi8(eq);
    if (mask != 0) return k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    k += 16;
  }
#endif
  for (; k + 4 <= limit; ++k)
    if (p[k] == p[k + 1] && p[k] == p[k + 2] && p[k] == p[k + 3]) return k;
  return kNone;
}

// Bits appended most significant first into a buffer grown ahead by ensure(). Every put stores the 64 bits
// that end with it and moves on by the whole bytes done: no branch on when a word is full.
class BitOut {
 public:
  explicit BitOut(std::vector<uint8_t> &buffer) : m_buffer(buffer) {}
  void ensure(uint64_t moreBits) {
    const size_t need = m_at + static_cast<size_t>((moreBits + m_count + 7) / 8) + 8;
    if (need > m_buffer.size()) m_buffer.resize(need);
  }
  void put(uint32_t value, unsigned bits) {  // bits <= 32, value < 2^bits
    m_acc = m_acc << bits | value;
    m_count += bits;
    if (m_at + 8 > m_buffer.size()) throw std::logic_error("bzip2 block larger than counted");
    const uint64_t word = __builtin_bswap64(m_acc << (64 - m_count));
    std::memcpy(m_buffer.data() + m_at, &word, 8);
    m_at += m_count >> 3;
    m_count &= 7;
  }
  void put48(uint64_t value) {
    put(static_cast<uint32_t>(value >> 24), 24);
    put(static_cast<uint32_t>(value & 0xFFFFFF), 24);
  }
  // Pads the last byte with zero bits; the buffer is cut to what was written.
  void finish() {
    if (m_count > 0) m_buffer[m_at++] = static_cast<uint8_t>(m_acc << (8 - m_count));
    m_count = 0;
    m_buffer.resize(m_at);
  }

 private:
  std::vector<uint8_t> &m_buffer;
  size_t m_at = 0;
  uint64_t m_acc = 0;
  unsigned m_count = 0;  // bits of m_acc not yet whole bytes, 0-7 between puts
};

// The start of the least rotation of s[0, n): two candidates, one of which the first difference rules out
// with every start it passes over, so the work is linear. Only a run of the smallest byte can start it (a
// start inside the run loses to the run's start), and those are few: the others are skipped over.
size_t LeastRotation(const uint8_t *s, size_t n) {
  uint8_t least = 255;
  for (size_t i = 0; i < n; ++i) least = std::min(least, s[i]);  // a plain loop: the compiler makes it vectors
  // The first start at or after p of a run of the smallest byte, or n.
  auto candidate = [&](size_t p) {
    for (; p < n; ++p) {
      const void *hit = std::memchr(s + p, least, n - p);
      if (!hit) return n;
      p = static_cast<size_t>(static_cast<const uint8_t *>(hit) - s);
      if (s[p == 0 ? n - 1 : p - 1] != least) return p;
    }
    return n;
  };
  size_t i = candidate(0);
  if (i == n) return 0;  // the block is one byte repeated
  size_t j = candidate(i + 1), k = 0;
  while (i < n && j < n && k < n) {
    size_t a = i + k, b = j + k;
    if (a >= n) a -= n;
    if (b >= n) b -= n;
    if (s[a] == s[b]) {
      ++k;
      continue;
    }
    if (s[a] > s[b])
      i = candidate(i + k + 1);
    else
      j = candidate(j + k + 1);
    if (i == j) j = candidate(j + 1);
    k = 0;
  }
  return std::min(i, j);
}

// The length of the shortest p with s[0, n) = p repeated (n itself when s is no repetition). The periods of s
// that divide n are the multiples of the shortest one, so dividing n by its prime factors while the quotient
// is still a period ends at it.
size_t PrimitiveRoot(const uint8_t *s, size_t n) {
  auto isPeriod = [&](size_t d) { return std::memcmp(s, s + d, n - d) == 0; };
  size_t root = n, rest = n;
  for (size_t q = 2; rest > 1; ++q) {
    if (q * q > rest) q = rest;  // what is left is prime
    if (rest % q != 0) continue;
    while (rest % q == 0) rest /= q;
    while (root % q == 0 && isPeriod(root / q)) root /= q;
  }
  return root;
}

// What one block's coding needs, kept for the thread's life: a block's worth of arrays costs more to allocate
// and clear than most of the work on it.
struct Scratch {
  std::vector<uint8_t> rotated;
  std::vector<uint32_t> words;  // the suffix array, then the table choice's counts
  std::vector<uint8_t> last;
  std::vector<uint16_t> symbols;
};

Scratch &ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// The last column of the sorted rotations of block[0, n), into scratch.last. For the least rotation s of the
// block, when it is no repetition, the order of its rotations is the order of its suffixes (a Lyndon word),
// which libdivsufsort sorts without the doubled block a cyclic sort needs. A block that repeats a shorter p
// m times has each of p's rotations m times over, side by side. Returns the first row whose rotation is the
// block itself.
size_t SortRotations(const uint8_t *block, size_t n, Scratch &scratch) {
  const size_t shift = LeastRotation(block, n);
  std::vector<uint8_t> &s = scratch.rotated;
  s.resize(n);
  std::memcpy(s.data(), block + shift, n - shift);
  std::memcpy(s.data() + (n - shift), block, shift);
  const size_t root = PrimitiveRoot(s.data(), n);
  const size_t repeats = n / root;
  scratch.words.resize(root);
  auto *sa = reinterpret_cast<int32_t *>(scratch.words.data());  // int32_t may alias uint32_t
  if (divsufsort(s.data(), sa, static_cast<saidx_t>(root)) != 0) throw std::bad_alloc();
  scratch.last.resize(n);
  uint8_t *out = scratch.last.data();
  // The block itself starts at n - shift of s, in p at that modulo p's length.
  const auto start = static_cast<int32_t>((n - shift) % n % root);
  const uint8_t *p = s.data();
  const auto end = static_cast<int32_t>(root);
  size_t row = 0;
  if (repeats == 1) {
    constexpr size_t kAhead = 32;  // the reads of p go all over the block: ask for them early
    for (size_t r = 0; r < root; ++r) {
      if (r + kAhead < root) __builtin_prefetch(p + sa[r + kAhead]);
      const int32_t at = sa[r];
      if (at == start) row = r;
      out[r] = p[(at == 0 ? end : at) - 1];
    }
    return row;
  }
  for (size_t r = 0; r < root; ++r) {
    const int32_t at = sa[r];
    if (at == start) row = r * repeats;
    std::memset(out + r * repeats, p[(at == 0 ? end : at) - 1], repeats);
  }
  return row;
}

// The second stage: move-to-front over the bytes in use, runs of the front byte written as RUNA/RUNB digits
// (bijective base 2), every other position as 1 + its place, and the end of block; returns the symbols'
// count. Each byte's place is kept rather than the list: moving one to the front adds one to the place of
// every byte before it, a vector at a time and no search, which costs the same for random data as for text.
// Places are kept less 128, so that a signed comparison orders them, and the byte that moves goes to 0 in
// the same vector store (a byte store beside them would make the next load wait for both). The sums wrap on
// purpose (a place of 128 and over stands below 0), so they are taken on the unsigned lanes.
template <class Vector, class Unsigned>
[[gnu::always_inline]] inline size_t MoveToFrontWith(const uint8_t *last, size_t n, const uint8_t *toSeq, int inUse,
                                                     uint16_t *out, uint32_t *freq) {
  constexpr unsigned kLanes = sizeof(Vector);
  alignas(32) int8_t place[256];
  for (int i = 0; i < 256; ++i) place[i] = static_cast<int8_t>(i ^ 0x80);
  const unsigned vectors = (static_cast<unsigned>(inUse) + kLanes - 1) / kLanes;
  size_t written = 0, zeros = 0;
  auto symbol = [&](uint16_t v) {
    out[written++] = v;
    ++freq[v];
  };
  auto flushZeros = [&] {
    if (zeros == 0) return;
    size_t z = zeros - 1;
    for (;;) {
      symbol(static_cast<uint16_t>(z & 1));
      if (z < 2) break;
      z = (z - 2) >> 1;
    }
    zeros = 0;
  };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = toSeq[last[i]];
    const unsigned at = static_cast<uint8_t>(place[c]) ^ 0x80u;
    if (at == 0) {
      ++zeros;
      continue;
    }
    flushZeros();
    const auto biased = static_cast<int8_t>(at ^ 0x80u);
    const auto distance = static_cast<int8_t>(at);
    for (unsigned v = 0; v < vectors; ++v) {
      Vector p;
      std::memcpy(&p, place + kLanes * v, kLanes);
      const Vector before = p < biased;  // -1 where the place is before at
      const Vector front = (p == biased) & distance;
      const Unsigned moved = reinterpret_cast<Unsigned>(p) - reinterpret_cast<Unsigned>(before) -
                             reinterpret_cast<Unsigned>(front);
      std::memcpy(place + kLanes * v, &moved, kLanes);
    }
    symbol(static_cast<uint16_t>(at + 1));
  }
  flushZeros();
  symbol(static_cast<uint16_t>(inUse + 1));
  return written;
}

using Bytes16 = int8_t __attribute__((vector_size(16)));
using Bytes32 = int8_t __attribute__((vector_size(32)));
using UBytes16 = uint8_t __attribute__((vector_size(16)));
using UBytes32 = uint8_t __attribute__((vector_size(32)));

size_t MoveToFront16(const uint8_t *last, size_t n, const uint8_t *toSeq, int inUse, uint16_t *out, uint32_t *freq) {
  return MoveToFrontWith<Bytes16, UBytes16>(last, n, toSeq, inUse, out, freq);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] size_t MoveToFront32(const uint8_t *last, size_t n, const uint8_t *toSeq, int inUse,
                                             uint16_t *out, uint32_t *freq) {
  return MoveToFrontWith<Bytes32, UBytes32>(last, n, toSeq, inUse, out, freq);
}
#endif

std::atomic<bool> g_narrow{false};

size_t MoveToFront(const uint8_t *last, size_t n, const uint8_t *toSeq, int inUse, uint16_t *out, uint32_t *freq) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && !g_narrow.load(std::memory_order_relaxed)) return MoveToFront32(last, n, toSeq, inUse, out, freq);
#endif
  return MoveToFront16(last, n, toSeq, inUse, out, freq);
}

// Code lengths of at most maxLength for every symbol (bzip2 gives each one a code, the unused ones too): a
// Huffman code over the counts, unused symbols counted once; while too deep, the counts are halved.
void CodeLengths(const uint32_t *freq, int alphaSize, int maxLength, uint8_t *lengths) {
  std::array<uint32_t, kMaxAlpha> weight{};
  for (int i = 0; i < alphaSize; ++i) weight[i] = std::max<uint32_t>(freq[i], 1);
  std::array<uint16_t, kMaxAlpha> order{};
  std::array<uint32_t, kMaxAlpha> nodeWeight{};
  std::array<uint16_t, 2 * kMaxAlpha> parent{};
  std::array<uint8_t, kMaxAlpha> depth{};
  for (;;) {
    std::iota(order.begin(), order.begin() + alphaSize, 0);
    std::sort(order.begin(), order.begin() + alphaSize,
              [&](uint16_t a, uint16_t b) { return weight[a] != weight[b] ? weight[a] < weight[b] : a < b; });
    // Two queues: leaves in order of weight, and the joined nodes, which come out in order of weight too.
    int leaf = 0, node = 0, nodes = 0;
    auto smallest = [&]() -> int {  // a leaf as its place in order, a node as alphaSize + its number
      if (leaf < alphaSize && (node == nodes || weight[order[leaf]] <= nodeWeight[node])) return leaf++;
      return alphaSize + node++;
    };
    auto weightOf = [&](int x) { return x < alphaSize ? weight[order[x]] : nodeWeight[x - alphaSize]; };
    for (int joins = 0; joins < alphaSize - 1; ++joins) {
      const int a = smallest(), b = smallest();
      nodeWeight[nodes] = weightOf(a) + weightOf(b);
      parent[a] = parent[b] = static_cast<uint16_t>(nodes);
      ++nodes;
    }
    // Every node's parent was made after it: from the root down, depth is the parent's plus one.
    depth[nodes - 1] = 0;
    for (int x = nodes - 2; x >= 0; --x) depth[x] = static_cast<uint8_t>(depth[parent[alphaSize + x]] + 1);
    int deepest = 0;
    for (int x = 0; x < alphaSize; ++x) {
      const int d = depth[parent[x]] + 1;
      lengths[order[x]] = static_cast<uint8_t>(d);
      deepest = std::max(deepest, d);
    }
    if (deepest <= maxLength) return;
    for (int i = 0; i < alphaSize; ++i) weight[i] = 1 + weight[i] / 2;
  }
}

// Canonical codes from lengths, as the readers rebuild them: by length, then by symbol.
void AssignCodes(const uint8_t *lengths, int alphaSize, uint32_t *codes) {
  uint32_t next = 0;
  for (int length = 1; length <= 20; ++length) {
    for (int i = 0; i < alphaSize; ++i)
      if (lengths[i] == length) codes[i] = next++;
    next <<= 1;
  }
}

// The coded block: the tables chosen, every group's table, the bits it all takes.
struct EntropyPlan {
  int groups = 0;
  int alphaSize = 0;
  std::array<std::array<uint8_t, kMaxAlpha>, kMaxGroups> lengths{};
  std::vector<uint8_t> selectors;
  uint64_t dataBits = 0;
};

// bzip2's table choice: alphabet slices of about equal weight to start, then each group of 50 symbols goes to
// the table that codes it in the fewest bits and the tables are made again from what they were given.
// pairs: room for the groups' counts, kept for the thread's life.
void PlanTables(const uint16_t *symbols, size_t count, const uint32_t *freq, int alphaSize, std::vector<uint32_t> &pairs,
                EntropyPlan &plan) {
  plan.alphaSize = alphaSize;
  const int groups = count < 200 ? 2 : count < 600 ? 3 : count < 1200 ? 4 : count < 2400 ? 5 : 6;
  plan.groups = groups;
  {
    int part = groups, from = 0;
    size_t left = count;
    while (part > 0) {
      const size_t target = left / static_cast<size_t>(part);
      int to = from - 1;
      size_t got = 0;
      while (got < target && to < alphaSize - 1) got += freq[++to];
      if (to > from && part != groups && part != 1 && (groups - part) % 2 == 1) got -= freq[to--];
      for (int v = 0; v < alphaSize; ++v) plan.lengths[part - 1][v] = (v >= from && v <= to) ? 0 : 15;
      --part;
      from = to + 1;
      left -= got;
    }
  }
  // Each group of 50 as its symbols and their counts, once: the tables are chosen and counted from these
  // four times over, with fewer steps than 50 and no count added to twice in a row.
  const size_t groupCount = (count + kGroupSize - 1) / kGroupSize;
  plan.selectors.resize(groupCount);
  pairs.resize(count + groupCount + 1);
  uint32_t *entry = pairs.data();  // symbol | count << 16
  uint32_t *start = entry + count;  // of each group's entries
  {
    std::array<uint32_t, kMaxAlpha> stamp{}, slot{};
    uint32_t w = 0;
    for (size_t g = 0; g < groupCount; ++g) {
      start[g] = w;
      const auto mark = static_cast<uint32_t>(g + 1);
      for (size_t i = g * kGroupSize, to = std::min(count, i + kGroupSize); i < to; ++i) {
        const uint16_t v = symbols[i];
        if (stamp[v] != mark) {
          stamp[v] = mark;
          slot[v] = w;
          entry[w++] = v | 1u << 16;
        } else {
          entry[slot[v]] += 1u << 16;
        }
      }
    }
    start[groupCount] = w;
  }
  std::array<std::array<uint32_t, kMaxAlpha>, kMaxGroups> given{};
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    for (auto &g : given) g.fill(0);
#if defined(__SSE2__)
    // A symbol's lengths in all tables side by side: a group's cost in every table is one sum of vectors.
    // The lanes of no table cost more than any table could.
    alignas(16) std::array<std::array<int16_t, 8>, kMaxAlpha> cost{};
    for (int v = 0; v < alphaSize; ++v) {
      for (int t = 0; t < groups; ++t) cost[v][t] = plan.lengths[t][v];
      for (int t = groups; t < 8; ++t) cost[v][t] = 0x7FFF / kGroupSize;
    }
#endif
    for (size_t g = 0; g < groupCount; ++g) {
      const uint32_t *e = entry + start[g], *end = entry + start[g + 1];
#if defined(__SSE2__)
      __m128i sum = _mm_setzero_si128();
      for (const uint32_t *p = e; p < end; ++p) {
        const __m128i lengths = _mm_load_si128(reinterpret_cast<const __m128i *>(cost[*p & 0xFFFF].data()));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(lengths, _mm_set1_epi16(static_cast<int16_t>(*p >> 16))));
      }
      __m128i least = _mm_min_epi16(sum, _mm_srli_si128(sum, 8));
      least = _mm_min_epi16(least, _mm_srli_si128(least, 4));
      least = _mm_min_epi16(least, _mm_srli_si128(least, 2));
      least = _mm_shuffle_epi32(_mm_shufflelo_epi16(least, 0), 0);
      const int best = __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(sum, least)))) / 2;
#else
      int best = 0;
      uint32_t bestCost = UINT32_MAX;
      for (int t = 0; t < groups; ++t) {
        uint32_t c = 0;
        for (const uint32_t *p = e; p < end; ++p) c += plan.lengths[t][*p & 0xFFFF] * (*p >> 16);
        if (c < bestCost) bestCost = c, best = t;
      }
#endif
      plan.selectors[g] = static_cast<uint8_t>(best);
      uint32_t *counts = given[static_cast<size_t>(best)].data();
      for (const uint32_t *p = e; p < end; ++p) counts[*p & 0xFFFF] += *p >> 16;
    }
    for (int t = 0; t < groups; ++t) CodeLengths(given[t].data(), alphaSize, kMaxCodeLength, plan.lengths[t].data());
  }
  plan.dataBits = 0;
  for (int t = 0; t < groups; ++t)
    for (int v = 0; v < alphaSize; ++v) plan.dataBits += uint64_t{given[t][v]} * plan.lengths[t][v];
}

// Appends one block (its mark, CRC, sort row, tables, symbols) to out; returns its CRC.
uint32_t EncodeBlock(BitOut &out, const uint8_t *block, size_t n) {
  const uint32_t crc = Bzip2BlockCrc(block, n);
  Scratch &scratch = ThreadScratch();

  bool inUse[256] = {};
  {
    std::array<uint32_t, 256> seen{};
    for (size_t i = 0; i < n; ++i) seen[block[i]] = 1;
    for (int i = 0; i < 256; ++i) inUse[i] = seen[i] != 0;
  }
  uint8_t toSeq[256] = {};
  int used = 0;
  for (int i = 0; i < 256; ++i)
    if (inUse[i]) toSeq[i] = static_cast<uint8_t>(used++);
  const int alphaSize = used + 2;

  scratch.symbols.resize(n + 1);
  std::array<uint32_t, kMaxAlpha> freq{};
  const size_t row = SortRotations(block, n, scratch);
  const size_t count = MoveToFront(scratch.last.data(), n, toSeq, used, scratch.symbols.data(), freq.data());
  const uint16_t *symbols = scratch.symbols.data();

  EntropyPlan plan;
  PlanTables(symbols, count, freq.data(), alphaSize, scratch.words, plan);

  // The selectors, move-to-front over the tables, each in unary.
  std::vector<uint8_t> selectorMtf(plan.selectors.size());
  uint64_t selectorBits = 0;
  {
    std::array<uint8_t, kMaxGroups> order{};
    std::iota(order.begin(), order.end(), 0);
    for (size_t i = 0; i < plan.selectors.size(); ++i) {
      const uint8_t sel = plan.selectors[i];
      uint8_t at = 0;
      while (order[at] != sel) ++at;
      std::memmove(order.data() + 1, order.data(), at);
      order[0] = sel;
      selectorMtf[i] = at;
      selectorBits += at + 1u;
    }
  }
  uint64_t tableBits = 0;
  for (int t = 0; t < plan.groups; ++t) {
    int current = plan.lengths[t][0];
    tableBits += 5;
    for (int v = 0; v < alphaSize; ++v) {
      tableBits += 2u * static_cast<unsigned>(std::abs(plan.lengths[t][v] - current)) + 1;
      current = plan.lengths[t][v];
    }
  }
  uint16_t ranges = 0;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      if (inUse[i * 16 + j]) ranges |= static_cast<uint16_t>(1u << (15 - i));
  const uint64_t headerBits = 48 + 32 + 1 + 24 + 16 + 16u * static_cast<unsigned>(__builtin_popcount(ranges)) + 3 + 15;
  out.ensure(headerBits + selectorBits + tableBits + plan.dataBits);

  out.put48(0x314159265359ull);
  out.put(crc, 32);
  out.put(0, 1);  // not randomised
  out.put(static_cast<uint32_t>(row), 24);
  out.put(ranges, 16);
  for (int i = 0; i < 16; ++i) {
    if (!(ranges & (1u << (15 - i)))) continue;
    uint32_t bits = 0;
    for (int j = 0; j < 16; ++j)
      if (inUse[i * 16 + j]) bits |= 1u << (15 - j);
    out.put(bits, 16);
  }
  out.put(static_cast<uint32_t>(plan.groups), 3);
  out.put(static_cast<uint32_t>(plan.selectors.size()), 15);
  for (uint8_t at : selectorMtf) out.put(((1u << at) - 1) << 1, at + 1u);  // at ones, then a zero
  for (int t = 0; t < plan.groups; ++t) {
    int current = plan.lengths[t][0];
    out.put(static_cast<uint32_t>(current), 5);
    for (int v = 0; v < alphaSize; ++v) {
      const int want = plan.lengths[t][v];
      for (; current < want; ++current) out.put(2, 2);  // 10: one longer
      for (; current > want; --current) out.put(3, 2);  // 11: one shorter
      out.put(0, 1);
    }
  }
  std::array<std::array<uint32_t, kMaxAlpha>, kMaxGroups> codes{};
  for (int t = 0; t < plan.groups; ++t) AssignCodes(plan.lengths[t].data(), alphaSize, codes[t].data());
  for (size_t g = 0; g < plan.selectors.size(); ++g) {
    const uint32_t *code = codes[plan.selectors[g]].data();
    const uint8_t *length = plan.lengths[plan.selectors[g]].data();
    const size_t from = g * kGroupSize, to = std::min(count, from + kGroupSize);
    for (size_t i = from; i < to; ++i) out.put(code[symbols[i]], length[symbols[i]]);
  }
  return crc;
}

void StreamHead(BitOut &out) {
  out.ensure(32);
  out.put(0x425A6839, 32);  // "BZh9"
}

void StreamEnd(BitOut &out, uint32_t combined) {
  out.ensure(80);
  out.put48(0x177245385090ull);
  out.put(combined, 32);
  out.finish();
}

}  // namespace

Bzip2BlockBuilder::Bzip2BlockBuilder(size_t limit) : m_limit(std::clamp<size_t>(limit, 1, kBzip2BlockBytes)) {}

void Bzip2BlockBuilder::flushRun() {
  if (m_runLength == 0) return;
  m_block.insert(m_block.end(), std::min(m_runLength, 4u), m_runByte);
  if (m_runLength >= 4) m_block.push_back(static_cast<uint8_t>(m_runLength - 4));
  m_runLength = 0;
}

// One byte: the pending run grows (its coded size goes 1, 2, 3, then 5 from four bytes on, up to 255 bytes),
// or it ends and the byte starts the next. False when the byte does not fit.
bool Bzip2BlockBuilder::push(uint8_t c) {
  if (m_runLength > 0 && c == m_runByte && m_runLength < 255) {
    const size_t grow = m_runLength == 3 ? 2 : m_runLength >= 4 ? 0 : 1;
    if (m_used + grow > m_limit) return false;
    m_used += grow;
    ++m_runLength;
    return true;
  }
  if (m_used + 1 > m_limit) return false;
  flushRun();
  m_runByte = c;
  m_runLength = 1;
  ++m_used;
  return true;
}

size_t Bzip2BlockBuilder::add(const uint8_t *data, size_t n) {
  if (m_block.capacity() < m_limit) m_block.reserve(m_limit);
  size_t i = 0;
  while (i < n && !m_full) {
    if (m_runLength == 0 || data[i] != m_runByte) {
      // The pending run ends here. What comes before the next four equal bytes has no run to code and goes
      // in as it is, but for its last three bytes: they may start a run that goes on past what fits or
      // into the next call's input, and go in one at a time. (The byte before them cannot join such a run:
      // four equal bytes there would have been found.)
      flushRun();
      const size_t limit = i + std::min(m_limit - m_used, n - i);
      size_t j = NextRunOfFour(data, i, limit);
      if (j == kNone) j = limit - i >= 3 ? limit - 3 : i;
      m_block.insert(m_block.end(), data + i, data + j);
      m_used += j - i;
      i = j;
    } else if (m_runLength >= 4) {
      // A run of four or more takes its count's byte whatever its length: it grows to 255 without a check.
      const size_t stop = std::min(n, i + (255 - m_runLength));
      const size_t from = i;
      while (i < stop && data[i] == m_runByte) ++i;
      m_runLength += static_cast<unsigned>(i - from);
      if (i == n || data[i] != m_runByte) continue;  // else the run is 255 long, and the byte starts the next
    }
    if (!push(data[i])) {
      m_full = true;
      break;
    }
    ++i;
  }
  return i;
}

std::vector<uint8_t> Bzip2BlockBuilder::take() {
  flushRun();
  std::vector<uint8_t> block = std::move(m_block);
  m_block = {};
  m_used = 0;
  m_full = false;
  return block;
}

uint32_t Bzip2BlockCrc(const uint8_t *block, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  // A run is four equal bytes and its count; after the count a reader looks for the next four afresh.
  std::array<uint8_t, 259> run{};
  size_t i = 0;
  while (i < size) {
    const size_t k = NextRunOfFour(block, i, size);
    if (k == kNone) {
      crc = Bzip2CrcUpdate(crc, block + i, size - i);
      break;
    }
    crc = Bzip2CrcUpdate(crc, block + i, k - i);
    const size_t length = 4 + (k + 4 < size ? block[k + 4] : 0);
    std::memset(run.data(), block[k], length);
    crc = Bzip2CrcUpdate(crc, run.data(), length);
    i = k + 5;
  }
  return ~crc;
}

std::vector<uint8_t> Bzip2BlockStream(const uint8_t *block, size_t size) {
  if (size > kBzip2BlockBytes) throw std::invalid_argument("bzip2 block too large");
  std::vector<uint8_t> bytes;
  bytes.reserve(size / 2 + 64);
  BitOut out(bytes);
  StreamHead(out);
  const uint32_t crc = size > 0 ? EncodeBlock(out, block, size) : 0;
  StreamEnd(out, crc);
  return bytes;
}

std::vector<uint8_t> Bzip2Compress(const uint8_t *data, size_t size, size_t blockLimit) {
  std::vector<uint8_t> bytes;
  BitOut out(bytes);
  StreamHead(out);
  uint32_t combined = 0;
  Bzip2BlockBuilder builder(blockLimit);
  for (;;) {
    const size_t took = builder.add(data, size);
    data += took;
    size -= took;
    if (builder.empty()) break;
    if (!builder.full() && size > 0) continue;
    const std::vector<uint8_t> block = builder.take();
    const uint32_t crc = EncodeBlock(out, block.data(), block.size());
    combined = (combined << 1 | combined >> 31) ^ crc;
  }
  StreamEnd(out, combined);
  return bytes;
}

size_t Bzip2BlockSort(const uint8_t *block, size_t n, std::vector<uint8_t> &lastColumn) {
  Scratch scratch;
  const size_t row = SortRotations(block, n, scratch);
  lastColumn = std::move(scratch.last);
  return row;
}

void Bzip2UseNarrowVectors(bool narrow) { g_narrow = narrow; }

}  // namespace zt::codecs
