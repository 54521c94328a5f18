// Hand-written: no well-kept library writes LZH archives.
//
// Writes the members of an LZH archive in the order given, encoding them on several threads: every file is
// cut into stretches (256 KiB for -lh5-, 16 dictionaries for the larger ones) that workers encode independently, each seeing the dictionary's worth
// of bytes before it, while the calling thread reads the files, writes the finished stretches in order and
// asks for progress. About maxBufferedBytes of input at most wait in memory, whatever the sizes.
//
// A file whose encoded form would not be smaller than itself is stored (-lh0-): a one-stretch file from its
// buffer, a longer one by reading it a second time (reopen). Empty files are stored too.
#pragma once

#include "libraries/codecs/byte_stream.h"
#include "libraries/codecs/lzh_encoder.h"
#include "libraries/codecs/lzh_header.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zt::codecs {

// Where the archive goes: appended to, with the headers filled in afterwards.
class LzhArchiveSink {
 public:
  virtual ~LzhArchiveSink() = default;
  [[nodiscard]] virtual bool write(const void *data, size_t size) = 0;
  [[nodiscard]] virtual bool writeAt(uint64_t offset, const void *data, size_t size) = 0;
  // Drops everything from size on; the next write() goes there.
  [[nodiscard]] virtual bool truncate(uint64_t size) = 0;
  // Bytes written so far: where the next write() goes.
  [[nodiscard]] virtual uint64_t size() const = 0;
};

// An LzhArchiveSink in memory (tests, fuzzing).
class LzhMemoryArchive final : public LzhArchiveSink {
 public:
  [[nodiscard]] bool write(const void *data, size_t size) override;
  [[nodiscard]] bool writeAt(uint64_t offset, const void *data, size_t size) override;
  [[nodiscard]] bool truncate(uint64_t size) override;
  [[nodiscard]] uint64_t size() const override { return bytes.size(); }
  std::vector<uint8_t> bytes;
};

enum class LzhWriteError {
  None,
  Read,       // a file gave fewer bytes than announced, or could not be read
  Write,      // the sink refused bytes
  Cancelled,  // progress() answered false
  Header,     // a name too long for a header
};

class LzhArchiveWriter {
 public:
  struct Options {
    LzhMethod method = LzhMethod::Lh5;
    unsigned threads = 0;  // 0: one per processor
    size_t stretchBytes = 0;  // 0: 16 dictionaries, at least 256 KiB
    size_t maxBufferedBytes = size_t{48} << 20;
  };
  // Called with the bytes just read (0 while waiting for the workers, about every 50 ms); false cancels.
  using Progress = std::function<bool(uint64_t bytesRead)>;
  // Gives a file's bytes again from its start; nullptr when it cannot.
  using Reopen = std::function<std::unique_ptr<ByteSource>()>;

  LzhArchiveWriter(LzhArchiveSink &sink, const Options &options, Progress progress);
  ~LzhArchiveWriter();
  LzhArchiveWriter(const LzhArchiveWriter &) = delete;
  LzhArchiveWriter &operator=(const LzhArchiveWriter &) = delete;

  // A member without data (a folder, a link): its header as given (method, names, attributes).
  [[nodiscard]] bool addEntry(const LzhHeader &header);
  // A file: exactly size bytes from source. The header's names, time, attributes and mode are kept; its
  // method, sizes and CRC are the writer's.
  [[nodiscard]] bool addFile(const LzhHeader &header, uint64_t size, ByteSource &source, const Reopen &reopen);
  // Fills buffer with exactly size bytes of a file, or says why not; called on a worker thread.
  using ReadWhole = std::function<bool(uint8_t *buffer, size_t size, std::string *why)>;
  // A file of at most stretchBytes() bytes that a worker reads itself, so that opening and reading many small
  // files is spread over the processors too; a failed read stops the call when its turn comes.
  [[nodiscard]] bool addFile(const LzhHeader &header, uint64_t size, ReadWhole read);
  [[nodiscard]] size_t stretchBytes() const;
  // Writes what is still pending and the archive's end. Every call returns false once one failed (error()
  // says why); the sink then holds a partial archive that the caller throws away.
  [[nodiscard]] bool finish();
  [[nodiscard]] LzhWriteError error() const;
  // Why a worker's read failed (LzhWriteError::Read from the ReadWhole form), else empty.
  [[nodiscard]] const std::string &readFailure() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace zt::codecs
