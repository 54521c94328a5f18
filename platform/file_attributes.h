// What "plain", "hidden", "system" and "taken" mean for the program's files, and the reads and renames built on
// them.
// All take paths as raw bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zt {

// A regular file, or a link to one, whatever its name: never a FIFO or device, whose open could block.
[[nodiscard]] bool IsRegularFile(const std::string &path);
// IsPlainFile: a regular file (a link to one counts) whose own name does not begin with '.'. Folders, FIFOs,
// sockets, devices, dot-files and missing paths are false.
[[nodiscard]] bool IsPlainFile(const std::string &path);
// IsPlainEntry: IsPlainFile, or a directory (a link to one counts) whose own name does not begin with '.'.
// A trailing '/' is ignored.
[[nodiscard]] bool IsPlainEntry(const std::string &path);
// IsTaken: anything exists under that name (lstat), dangling links included. A trailing '/' is ignored.
[[nodiscard]] bool IsTaken(const std::string &path);
// IsPlainFolder: a real directory (not a link), not hidden, and writable by its owner.
[[nodiscard]] bool IsPlainFolder(const std::string &path);

// Renames from to to within one file system, refusing when to exists (nothing is ever replaced, a dangling
// link included); a trailing '/' of either is ignored. false with errno set otherwise: EEXIST when taken,
// EINVAL where the file system cannot refuse, EXDEV across file systems.
[[nodiscard]] bool RenameNoReplace(const std::string &from, const std::string &to);

// The first bytes of a file, for telling its kind. The name is opened without blocking and read only when it
// is then a regular file (a FIFO or folder swapped in since it was tested is never read). head is zeroed
// first, so a shorter file reads as padded with zero bytes. Failed leaves errno saying why.
enum class HeadRead { Read, NotRegular, Failed };
[[nodiscard]] HeadRead ReadFileHead(const std::string &path, unsigned char *head, std::size_t size);

// Whether a plain file (IsPlainFile) begins with "GIF"; nullopt when it is not plain or cannot be read.
[[nodiscard]] std::optional<bool> HeadIsGif(const std::string &path);
// HeadIsGif, with "cannot tell" as false: the wallpaper drop and start-up refuse GIF pictures.
[[nodiscard]] bool IsGifFile(const std::string &path);

}  // namespace zt
