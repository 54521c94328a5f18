// Writes cabinets with libgcab for the tests: several folders, each with its own method, which the gcab tool
// (one folder per cabinet) cannot make.
#pragma once

#include <string>
#include <vector>

namespace zt::test {

struct CabinetFolder {
  int compression = 0;  // 0 none, 1 MSZIP (what libgcab writes)
  std::vector<std::pair<std::string, std::string>> files;  // name ('/' or '\' separators), bytes
};

// True when the cabinet was written.
[[nodiscard]] bool WriteCabinet(const std::string &path, const std::vector<CabinetFolder> &folders);

}  // namespace zt::test
