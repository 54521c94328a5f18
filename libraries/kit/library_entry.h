// The common frame of a library's command and check functions: busy flag, command text, output buffer,
// interaction, and no exception ever reaching the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "libraries/kit/busy.h"
#include "libraries/kit/command_text.h"
#include "libraries/kit/interaction.h"
#include "libraries/kit/status.h"

namespace zt::kit {

struct ExtractRequest {
  std::string archive;
  std::string folder;  // trailing separators removed: "/out//" -> "/out"
};

using ExtractFn = std::function<int(const ExtractRequest &, Interaction &, Outcome &)>;

// The frame under every command function: busy while it runs (a second, re-entrant call gets kErrorBusy
// and its output is left alone), one Outcome for the call, no exception reaching the caller (noted as
// kErrorArchive), the outcome's text copied into output. Returns the outcome's result.
[[nodiscard]] int RunCommand(BusyFlag &busy, char *output, uint32_t outputSize,
                             const std::function<void(Outcome &)> &body);

// For libraries whose commands are not one extraction: the parsed command text (a null text reads as an
// empty one), or nullopt with "malformed command: ..." noted as kErrorCommand.
[[nodiscard]] std::optional<CommandText> ParseCommandOrNote(const char *commandLine, Outcome &outcome);

// For commands of the form <extract switch> Q(archive) Q(folder): isExtract tells the library's own
// extraction command ("x" for Unlha, "-x" for the others); anything else, or not exactly two paths, is a
// malformed command (kErrorCommand). Busy while it runs; a second, re-entrant call gets kErrorBusy.
[[nodiscard]] int RunExtractCommand(BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                                    uint32_t outputSize, std::string_view title,
                                    const std::function<bool(const CommandText &)> &isExtract,
                                    const ExtractFn &extract);

// The extraction command of every library but Unlha: no command word and the one switch "-x".
[[nodiscard]] bool IsDashXExtraction(const CommandText &command);

// Check functions: 0 when busy (a check during a call of the same library), when path is null, or on any
// exception; else the check's answer (1 or 0).
[[nodiscard]] int RunCheck(BusyFlag &busy, const char *path, const std::function<bool(const std::string &)> &check);

}  // namespace zt::kit
