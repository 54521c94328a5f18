// Joining the pieces of a set ("-c"), from any one of them, into the original file.
#pragma once

#include <string>

#include "libraries/kit/interaction.h"
#include "libraries/kit/status.h"

namespace zt::jack {

// Finds the set's pieces beside `piece` (same base name, numbers 1..count), checks every header and every
// checksum, and writes the file into `folder` under the name its pieces carry: first under a temporary
// name, renamed only when whole. An existing file is replaced only when the user says so. A missing
// folder is made, as every extracting library does.
void Join(const std::string &piece, const std::string &folder, kit::Interaction &interaction, kit::Outcome &outcome);

}  // namespace zt::jack
