// Members whose data the pool's workers decode side by side, straight from the file: stored, Deflate (through
// ISA-L's inflate) and Deflate64, each checked by the CRC-32 and size of the central directory. Every other
// member (encrypted, another method, one the directory does not place) is left to libarchive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "libraries/UnZip32/zip_directory.h"
#include "libraries/codecs/file_stream.h"
#include "libraries/kit/member_pool.h"

struct archive;
struct archive_entry;

namespace zt::unzip {

// Decodes one member's data on any thread (the file is read with pread only).
[[nodiscard]] kit::DecodeEnd DecodeZipMember(codecs::RandomSource &file, const ZipMember &member,
                                             const std::function<bool(const void *, size_t)> &sink, std::string &why);

// The driver's hook: for the entry libarchive just read, its decoder, or null to leave it to libarchive. The
// central directory is read on the first call.
class ZipParallelData {
 public:
  explicit ZipParallelData(std::string archive) : m_archive(std::move(archive)) {}
  [[nodiscard]] kit::MemberDecode operator()(struct archive *a, struct archive_entry *entry);
  [[nodiscard]] kit::MemberDecode operator()(struct archive *a, struct archive_entry *entry, std::shared_ptr<bool>) {
    return (*this)(a, entry);
  }

 private:
  std::string m_archive;
  bool m_loaded = false;
  std::shared_ptr<codecs::FileSource> m_file;
  std::map<uint64_t, ZipMember> m_members;
};

}  // namespace zt::unzip
