// What a dropped item is: by its first bytes, then by asking the available libraries.
#pragma once

#include <stdexcept>
#include <string>

#include "archivers/library_table.h"

namespace zt {

// A plain file that exists but cannot be opened or read (access refused, an I/O error). Thrown to the caller:
// each run decides how it reports such a file.
struct FileReadError : std::runtime_error {
  FileReadError(const std::string &path, int err);
  std::string path;
  int error;  // errno
};

inline constexpr int kSignatureBytes = 45;

// The kind code: "Folder" (not a plain visible file: a folder, a dot-file, a FIFO, a device, nothing),
// "LZH", "ZIP", "CAB", "RAR", "JACK", "GIF", "BMP", "GCA" by signature; then, for each library whose flag
// is set, the busy guard and its check with mode 0: Cab32 "CAB", UnRar32 "RAR", Tar32 "TAR", Yz1 "Yz1",
// UnArj32j "ARJ", UnZip32 last "ZIP"; otherwise "UnKnown". The file is closed before any library is asked.
// Throws FileReadError; a busy library ends the program (GuardNotBusy).
[[nodiscard]] std::string DetectArchiveKind(const std::string &path, ArchiverTable &libs,
                                            const LibraryAvailability &availability);

// The signature tests alone, on a file's first 45 bytes (shorter files padded with zero bytes):
// the kind code, or "" when no signature matches.
[[nodiscard]] std::string KindBySignature(const unsigned char (&head)[kSignatureBytes]);

}  // namespace zt
