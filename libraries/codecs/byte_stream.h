// Hand-written: the tiny stream interfaces the codecs read and write through, so that they stay free of files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zt::codecs {

// Sequential input. read() returns the number of bytes placed in buf (0 at the end), or -1 on an error.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual long read(uint8_t *buf, size_t n) = 0;
};

// Sequential output. write() returns false when the bytes could not be taken (disk full, cancelled...).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  [[nodiscard]] virtual bool write(const uint8_t *data, size_t n) = 0;
};

// Input with random access, e.g. an archive file. readAt() returns the count read (short only at the end)
// or -1 on an error.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  [[nodiscard]] virtual uint64_t size() const = 0;
  [[nodiscard]] virtual long readAt(uint64_t offset, uint8_t *buf, size_t n) = 0;
};

// A RandomSource over bytes in memory (tests, fuzzing).
class MemorySource final : public RandomSource {
 public:
  MemorySource(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
  [[nodiscard]] uint64_t size() const override { return m_size; }
  [[nodiscard]] long readAt(uint64_t offset, uint8_t *buf, size_t n) override {
    if (offset >= m_size) return 0;
    size_t take = n < m_size - offset ? n : static_cast<size_t>(m_size - offset);
    std::memcpy(buf, m_data + offset, take);
    return static_cast<long>(take);
  }

 private:
  const uint8_t *m_data;
  size_t m_size;
};

// A window [offset, offset + length) of a RandomSource, read front to back.
class RangeSource final : public ByteSource {
 public:
  RangeSource(RandomSource &src, uint64_t offset, uint64_t length) : m_src(src), m_pos(offset), m_left(length) {}
  [[nodiscard]] long read(uint8_t *buf, size_t n) override {
    if (m_left == 0) return 0;
    if (n > m_left) n = static_cast<size_t>(m_left);
    long got = m_src.readAt(m_pos, buf, n);
    if (got < 0) return -1;
    m_pos += static_cast<uint64_t>(got);
    m_left -= static_cast<uint64_t>(got);
    return got;
  }

 private:
  RandomSource &m_src;
  uint64_t m_pos;
  uint64_t m_left;
};

// A sink that keeps everything in memory (tests, fuzzing); limit guards against runaway output.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(size_t limit = SIZE_MAX) : m_limit(limit) {}
  [[nodiscard]] bool write(const uint8_t *data, size_t n) override {
    if (n > m_limit - bytes.size()) return false;
    bytes.insert(bytes.end(), data, data + n);
    return true;
  }
  std::vector<uint8_t> bytes;

 private:
  size_t m_limit;
};

// A sink that only counts (check runs decode without keeping the output).
class NullSink final : public ByteSink {
 public:
  [[nodiscard]] bool write(const uint8_t *, size_t n) override {
    written += n;
    return true;
  }
  uint64_t written = 0;
};

}  // namespace zt::codecs
