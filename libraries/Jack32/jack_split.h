// Cutting a file into pieces ("-r -m0 -v:SIZE") and, with "-m1", a joiner script beside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libraries/kit/interaction.h"
#include "libraries/kit/status.h"

namespace zt::jack {

// The piece size switch's value in kilobytes: ParsePieceKilobytes("1440") == 1440; "0", "-1", "1.5",
// " 1", "", "abc" and anything above 4194304 (4 GiB pieces) -> nullopt.
[[nodiscard]] std::optional<uint64_t> ParsePieceKilobytes(std::string_view text);

struct SplitRequest {
  std::string file;    // the file to cut
  std::string folder;  // where the pieces go (must exist)
  uint64_t pieceBytes = 0;  // the size of every piece file, header included (the last may be smaller)
  bool joiner = false;      // also write the joiner script
};

// Either every piece (and the script) appears in the folder, or none does.
void Split(const SplitRequest &request, kit::Interaction &interaction, kit::Outcome &outcome);

}  // namespace zt::jack
