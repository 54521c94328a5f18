// Hand-written: libarchive turns an LZH member's Unix FIFO or device type into a regular file and converts
// names with one charset it must be told in advance, so the few header fields needed for both are read here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libraries/codecs/byte_stream.h"

namespace zt::unlha {

struct LzhHeader {
  uint64_t offset = 0;    // where the header starts in the file
  std::string name;       // the stored name bytes: folder and file name, folders ending in '/'
  uint32_t unixMode = 0;  // the Unix mode the header carries (type and permissions), 0 when it has none
};

// The headers of an LZH archive, or of the archive inside an LHA self-extracting program, in order, as far
// as they can be walked (header levels 0 to 3). Empty when no header is found in the first 64 KiB.
[[nodiscard]] std::vector<LzhHeader> ReadLzhHeaders(codecs::RandomSource &file);

// Whether the names are UTF-8 (LHA tools on Linux and macOS write them so) rather than code page 932
// (Japanese Windows): some name is not ASCII, and every such name is valid UTF-8.
[[nodiscard]] bool NamesAreUtf8(const std::vector<LzhHeader> &headers);

}  // namespace zt::unlha
