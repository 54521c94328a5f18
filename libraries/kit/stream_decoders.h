// Compressed streams (a .tar.gz and its kin, a lone .gz) decoded ahead of their reader, so that the tar walk,
// the checks and the writes run while the next bytes are being decoded; each with the fastest decoder at hand:
// ISA-L's inflate for gzip, our block decoder on several threads for bzip2, liblzma's block decoder on several
// threads for xz written in blocks, our block decoder for zstd (each block's entropy on several threads). Every
// stream's own checks are made (gzip CRC and length, bzip2 block and stream CRCs, xz's check, zstd's checksum when
// the frame has one); memory stays flat in the stream's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zt::kit {

enum class StreamKind { None, Gzip, Bzip2, Xz, Zstd };

// The stream a file starts with, from its first bytes (16 are enough), as libarchive's filters tell them.
[[nodiscard]] StreamKind DetectStream(const uint8_t *head, size_t size);

class DecodedStream {
 public:
  virtual ~DecodedStream() = default;
  // The next decoded bytes, valid until the next call: their count, 0 at the end, -1 on an error.
  [[nodiscard]] virtual long next(const void **data) = 0;
  // Why the stream ended with -1 ("gzip data damaged", "xz data truncated", ...).
  [[nodiscard]] virtual const std::string &error() const = 0;
  // Compressed bytes read so far, for a progress figure.
  [[nodiscard]] virtual uint64_t consumed() const = 0;
};

// Opens path (a regular file) and starts decoding it as kind; nullptr when it cannot be opened. threads: how
// many the decoder may use (0: one per core, within the memory bound).
[[nodiscard]] std::unique_ptr<DecodedStream> OpenDecodedStream(StreamKind kind, const std::string &path,
                                                               unsigned threads = 0);

}  // namespace zt::kit
