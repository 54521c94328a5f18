#include "archivers/detect.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "archivers/busy_guard.h"
#include "platform/file_attributes.h"

namespace zt {
namespace {

bool At(const unsigned char (&head)[kSignatureBytes], int offset, std::string_view want) {
  return std::memcmp(head + offset, want.data(), want.size()) == 0;
}

// Reads up to 45 bytes and closes the file again. Returns false when the path is no longer a regular file
// once opened (it was swapped for a FIFO or a folder since the existence test): such a thing is never read.
bool ReadHead(const std::string &path, unsigned char (&head)[kSignatureBytes]) {
  switch (ReadFileHead(path, head, sizeof head)) {
    case HeadRead::Read: return true;
    case HeadRead::NotRegular: return false;
    case HeadRead::Failed: break;
  }
  throw FileReadError(path, errno);
}

struct LibraryCheck {
  LibraryId id;
  const char *kind;
};
// UnZip32 comes last: a ZIP self-extracting program is taken for ZIP only when every other library declined.
constexpr LibraryCheck kChecks[] = {
    {LibraryId::Cab, "CAB"}, {LibraryId::Unrar, "RAR"}, {LibraryId::Tar, "TAR"},
    {LibraryId::Yz1, "Yz1"}, {LibraryId::Unarj, "ARJ"}, {LibraryId::UnZip, "ZIP"},
};

}  // namespace

FileReadError::FileReadError(const std::string &p, int err)
    : std::runtime_error("cannot read " + p + ": " + std::strerror(err)), path(p), error(err) {}

std::string KindBySignature(const unsigned char (&head)[kSignatureBytes]) {
  if (At(head, 33, "LHA's SFX") || At(head, 36, "LHA's SFX")) return "LZH";
  if (At(head, 2, "-lh")) return "LZH";
  if (At(head, 0, "PK")) return "ZIP";
  if (At(head, 0, "MSCF")) return "CAB";
  if (At(head, 0, "Rar!")) return "RAR";
  if (At(head, 0, "This_Is_Jack_File")) return "JACK";
  if (At(head, 0, "GIF")) return "GIF";
  if (At(head, 0, "BM")) return "BMP";
  if (At(head, 0, "GCA")) return "GCA";
  return "";
}

std::string DetectArchiveKind(const std::string &path, ArchiverTable &libs,
                              const LibraryAvailability &availability) {
  if (!IsPlainFile(path)) return "Folder";
  unsigned char head[kSignatureBytes];
  if (!ReadHead(path, head)) return "Folder";
  if (std::string kind = KindBySignature(head); !kind.empty()) return kind;
  for (const LibraryCheck &c : kChecks) {
    if (!availability.has(c.id)) continue;
    GuardNotBusy(libs, c.id);
    if ((libs.check(c.id, path, 0) & 0xFFFF) != 0) return c.kind;  // the low 16 bits decide
  }
  return "UnKnown";
}

}  // namespace zt
