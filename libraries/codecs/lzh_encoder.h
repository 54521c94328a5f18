// Hand-written: no well-kept library writes LHA's compressed methods.
//
// -lh5-, -lh6- and -lh7- are LZSS over a window of 8, 32 or 64 KiB, coded in blocks with static Huffman
// codes. Bits are read most significant first. A block is
//   16 bits  the count of codes in it (1..65535)
//   the code-length code (19 symbols), its count in 5 bits; a lone symbol is 0 then the symbol in 5 bits
//   the literal/length code (510 symbols: bytes 0-255, match lengths 3-256), its count in 9 bits, lengths
//            coded with the code-length code; a lone symbol is 0 then the symbol in 9 bits
//   the position code (14, 16 or 17 symbols), its count in 4 or 5 bits; a lone symbol likewise
//   the codes: a literal, or a length followed by a position class c and c - 1 extra bits (distance - 1)
// Every code of a block is complete (its lengths fill the code space exactly) and at most 16 bits long, which
// the strictest reader here (libarchive) demands, and has two symbols at least: the format's lone-symbol form
// is never written, since Debian 12's libarchive misreads a block whose literal code has one symbol.
//
// A member may be encoded as several independent stretches: each stretch starts its own blocks, but may
// refer back into the bytes before it (given as history), so the cut costs only the block it ends. The
// stretches' bits are then joined without any gap (LzhBitJoiner).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zt::codecs {

enum class LzhMethod : uint8_t { Lh5, Lh6, Lh7 };

struct LzhMethodInfo {
  std::string_view id;  // "-lh5-"
  int dictionaryBits;   // 13, 15, 16
  int positionCodes;    // 14, 16, 17
  int positionCountBits;  // 4, 5, 5
};

[[nodiscard]] LzhMethodInfo LzhMethodDetails(LzhMethod method);
[[nodiscard]] inline size_t LzhDictionarySize(LzhMethod method) {
  return size_t{1} << LzhMethodDetails(method).dictionaryBits;
}

// Bits, most significant first; the last byte is filled from its top when bitCount is not a multiple of 8,
// the rest of it zero.
struct LzhBits {
  std::vector<uint8_t> bytes;
  uint64_t bitCount = 0;
};

// One encoder per thread; it keeps its tables between calls so that many small members cost no set-up.
class LzhEncoder {
 public:
  explicit LzhEncoder(LzhMethod method);
  ~LzhEncoder();
  LzhEncoder(const LzhEncoder &) = delete;
  LzhEncoder &operator=(const LzhEncoder &) = delete;

  // Encodes data[history, history + length) into out (replacing its contents). data[0, history) are the bytes
  // before them in the same member, which matches may refer to (only the last dictionary-size bytes are
  // looked at). length 0 gives no bits.
  void encode(const uint8_t *data, size_t history, size_t length, LzhBits &out);

  [[nodiscard]] LzhMethod method() const { return m_method; }

 private:
  struct State;
  LzhMethod m_method;
  std::unique_ptr<State> m_state;
};

// The code lengths of a block (exposed for tests): optimal for freq[0, n) among codes of at most 16 bits, the
// code space filled exactly, unused symbols 0; with fewer than two used symbols all are 0 (the block then
// names its lone symbol). Returns the count of used symbols.
// LzhCodeLengths({1, 1, 2, 4}) -> {3, 3, 2, 1}
int LzhCodeLengths(const uint32_t *freq, int n, uint8_t *lengths);  // n <= 510

// Joins stretches' bits into bytes: add() hands every byte that is complete to the sink, finish() the last,
// partly filled one. Sink: bool(const uint8_t *data, size_t size), false stops (add/finish return false).
class LzhBitJoiner {
 public:
  template <typename Sink>
  [[nodiscard]] bool add(const LzhBits &bits, Sink &&sink) {
    if (bits.bitCount == 0) return true;
    if (m_carryBits == 0) {
      size_t whole = static_cast<size_t>(bits.bitCount / 8);
      m_carryBits = static_cast<int>(bits.bitCount % 8);
      if (m_carryBits) m_carry = bits.bytes[whole];
      m_total += bits.bitCount;
      return whole == 0 || sink(bits.bytes.data(), whole);
    }
    shiftIn(bits);
    return m_shiftedSize == 0 || sink(m_shifted.data(), m_shiftedSize);
  }
  template <typename Sink>
  [[nodiscard]] bool finish(Sink &&sink) {
    if (m_carryBits == 0) return true;
    uint8_t last = m_carry;
    m_carryBits = 0;
    return sink(&last, 1);
  }
  // Bytes the joined bits fill, the last partial byte counted.
  [[nodiscard]] uint64_t byteCount() const { return (m_total + 7) / 8; }

 private:
  void shiftIn(const LzhBits &bits);
  uint8_t m_carry = 0;
  int m_carryBits = 0;
  uint64_t m_total = 0;
  std::vector<uint8_t> m_shifted;
  size_t m_shiftedSize = 0;
};

}  // namespace zt::codecs
