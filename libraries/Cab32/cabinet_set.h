// A cabinet, or a whole cabinet set, read through libmspack (none, MSZIP, LZX and Quantum; libarchive has no
// Quantum and no sets spread over several files). libmspack reads and writes only through our file layer:
// it opens the cabinets we name and writes decoded bytes into the Sink we hand it, never a path of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libraries/codecs/byte_stream.h"

struct mscab_decompressor;
struct mscabd_cabinet;
struct mscabd_file;

namespace zt::cab {

// Where the bytes of one member go: a file being written, or nowhere (a check); false stops the member
// (write error, cancel). The kit's MemberWriter is one.
using Sink = codecs::ByteSink;

// One member as stored: the raw name bytes (CP932 or UTF-8, '\' separators) and its DOS attributes.
struct CabMember {
  const mscabd_file *file = nullptr;
  std::string rawName;
  bool utf8Name = false;  // the cabinet's UTF-8 name attribute is set
  uint32_t length = 0;
  int attributes = 0;     // MSCAB_ATTRIB_*
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;  // local time, as DOS keeps it
  int folderIndex = 0;    // members of one folder decode one after another
};

enum class OpenResult {
  Ok,
  NotCabinet,   // no cabinet header, or a header that does not hold together
  Unreadable,   // the file cannot be opened or read, or is not a regular file
  LaterPart,    // this cabinet continues an earlier one; it cannot be unpacked on its own
  MissingPart,  // the set names a next cabinet that is not beside this one, or does not match
};

// Decode results, from libmspack's error codes.
enum class DecodeResult { Ok, Damaged, Truncated, SinkFailed, Unsupported };

class MszipFolder;
struct CabinetLayout;

class CabinetSet {
 public:
  CabinetSet();
  ~CabinetSet();
  CabinetSet(const CabinetSet &) = delete;
  CabinetSet &operator=(const CabinetSet &) = delete;

  // Opens path; with wholeSet, also the cabinets that follow it (by each one's next-cabinet name, looked for
  // beside it, its case ignored as on Windows), and refuses a cabinet that continues an earlier one.
  [[nodiscard]] OpenResult open(const std::string &path, bool wholeSet);

  // The members in decoding order (folder by folder, by offset), so every folder is decoded once.
  [[nodiscard]] const std::vector<CabMember> &members() const { return m_members; }
  [[nodiscard]] uint64_t totalBytes() const { return m_totalBytes; }

  // Decodes one member into sink. Damaged covers bad data-block checksums and undecodable data.
  [[nodiscard]] DecodeResult decode(const CabMember &member, Sink &sink);

 private:
  struct System;
  std::unique_ptr<System> m_system;
  mscab_decompressor *m_decompressor = nullptr;
  mscabd_cabinet *m_first = nullptr;
  std::vector<mscabd_cabinet *> m_unjoined;  // opened but not appended: closed one by one
  std::vector<std::unique_ptr<std::string>> m_paths;  // libmspack keeps the names we open with
  std::vector<CabMember> m_members;
  uint64_t m_totalBytes = 0;
  // MSZIP folders of a lone cabinet are inflated by our own reader (see mszip_folder.h).
  std::unique_ptr<CabinetLayout> m_layout;
  std::unique_ptr<MszipFolder> m_mszip;
  int m_mszipFolder = -1;
};

// Pure: the file that a next-cabinet name stands for, beside the current cabinet, or "" when the name is not a
// plain file name (separators, "..", empty). NextCabinetCandidate("/d/a.cab", "b.cab") == "/d/b.cab";
// NextCabinetCandidate("/d/a.cab", "..\\x.cab") == ""; NextCabinetCandidate("/d/a.cab", "sub/b.cab") == "".
[[nodiscard]] std::string NextCabinetCandidate(const std::string &current, const std::string &nextName);

}  // namespace zt::cab
