// Deflate64 (method 9) members, which libarchive 3.6 cannot decode: their places, sizes and CRCs from the
// archive's own central directory, and their data through the codecs' inflater.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "libraries/codecs/file_stream.h"
#include "libraries/kit/libarchive_driver.h"

namespace zt::unzip {

struct Deflate64Member {
  uint64_t dataOffset = 0;      // first byte of the compressed data in the file
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
};

// The method-9 members of a zip file keyed by where their data starts, read from the central directory
// (zip64 sizes and offsets, a program or other bytes before the zip); empty when there is none or the
// directory cannot be read (libarchive then reports the archive as it finds it).
[[nodiscard]] std::map<uint64_t, Deflate64Member> FindDeflate64Members(codecs::RandomSource &file);

// The reader of one member's data (the file is read with pread only: several readers may share it).
[[nodiscard]] std::unique_ptr<kit::OwnMemberData> Deflate64Reader(std::shared_ptr<codecs::FileSource> file,
                                                                const Deflate64Member &member);

// The driver's hook: for the entry libarchive just read, the reader of its Deflate64 data, or null for
// every other member. The archive's directory is read on the first call.
class Deflate64Hook {
 public:
  explicit Deflate64Hook(std::string archive) : m_archive(std::move(archive)) {}
  [[nodiscard]] std::unique_ptr<kit::OwnMemberData> operator()(struct archive *a, struct archive_entry *entry);

 private:
  std::string m_archive;
  bool m_loaded = false;
  std::shared_ptr<codecs::FileSource> m_file;
  std::map<uint64_t, Deflate64Member> m_members;
};

}  // namespace zt::unzip
