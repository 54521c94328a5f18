// The frame of the packing commands "<switches> Q(archive) Q("@" + response file)":
//   Zip "-r", Tar "-cvf" / "-czf" / "-cBf", Cab "-a -r".
// It parses the text, reads the response file's items, walks them and hands the packer everything it
// needs; the packer writes the archive (NewArchiveFile, PackFile, PackProgress) and notes what went wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libraries/kit/busy.h"
#include "libraries/kit/interaction.h"
#include "libraries/kit/pack_items.h"
#include "libraries/kit/status.h"

namespace zt::kit {

struct PackRequest {
  std::string archive;                // the archive's path as given
  std::vector<std::string> switches;  // as written: {"-a", "-r"}, {"-czf"}
  const PackSource &source;           // the folder the names are relative to
  std::vector<PackEntry> entries;     // WalkPackItems' order
  uint64_t fileBytes = 0;             // TotalFileBytes(entries)
};

using PackFn = std::function<void(const PackRequest &, Interaction &, Outcome &)>;

// The leading switch words of a command text, unquoted words starting with '-', up to the first other
// word: LeadingSwitches("-a -r \"/o/x.cab\" \"@/r\"") == {"-a", "-r"}; LeadingSwitches("x \"a\"") == {};
// an unbalanced quote (or no memory) gives {}. Libraries that read and pack tell their commands apart with it.
[[nodiscard]] std::vector<std::string> LeadingSwitches(const char *commandLine) noexcept;

// Runs one packing command under the library's busy flag (a second, re-entrant call gets kErrorBusy):
// the text must be the switch words that accepts() takes, then exactly Q(archive) and Q("@" + response
// file) (kErrorCommand otherwise: another form, an empty archive path, a missing response file, a line
// that is not one quoted path, no item). The items are walked with options (see WalkPackItems for what
// stops the call there) and pack() is called with an Interaction owned by ownerWindow. Returns the
// outcome's result; the outcome's text goes into output.
[[nodiscard]] int RunPackCommand(BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                                 uint32_t outputSize, std::string_view title, const PackWalkOptions &options,
                                 const std::function<bool(const std::vector<std::string> &switches)> &accepts,
                                 const PackFn &pack);

// The second half of a packing command, for libraries whose command text has another shape (Unlha's
// response file carries the command and the archive in its first two lines): the item lines are parsed
// (kErrorCommand when malformed or empty), walked from the current folder with options, and pack() is
// called with an Interaction owned by ownerWindow. Everything that goes wrong is noted in outcome.
void PackListedItems(uintptr_t ownerWindow, const std::string &archive, std::vector<std::string> switches,
                     std::span<const std::string> itemLines, std::string_view title, const PackWalkOptions &options,
                     const PackFn &pack, Outcome &outcome);

}  // namespace zt::kit
