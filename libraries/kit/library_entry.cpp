#include "libraries/kit/library_entry.h"

#include <exception>

#include "libraries/kit/safe_output.h"

namespace zt::kit {

int RunCommand(BusyFlag &busy, char *output, uint32_t outputSize, const std::function<void(Outcome &)> &body) {
  BusyGuard guard(busy);
  if (!guard) return kErrorBusy;
  Outcome outcome;
  try {
    body(outcome);
  } catch (const std::exception &e) {
    outcome.note(Status::Fatal, kErrorArchive, e.what());
  } catch (...) {
    outcome.note(Status::Fatal, kErrorArchive, "unexpected failure");
  }
  outcome.copyTo(output, outputSize);
  return outcome.result();
}

std::optional<CommandText> ParseCommandOrNote(const char *commandLine, Outcome &outcome) {
  CommandTextError error;
  auto command = ParseCommandText(commandLine != nullptr ? commandLine : "", &error);
  if (!command) outcome.note(Status::Fatal, kErrorCommand, "malformed command: " + error.message);
  return command;
}

int RunExtractCommand(BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                      uint32_t outputSize, std::string_view title,
                      const std::function<bool(const CommandText &)> &isExtract, const ExtractFn &extract) {
  return RunCommand(busy, output, outputSize, [&](Outcome &outcome) {
    auto command = ParseCommandOrNote(commandLine, outcome);
    if (!command) return;
    if (!isExtract(*command) || command->paths.size() != 2 || command->paths[0].empty() || command->paths[1].empty()) {
      outcome.note(Status::Fatal, kErrorCommand, "unsupported command: expected an extraction of one archive into one folder");
    } else {
      ExtractRequest request{command->paths[0], NormalizeFolderArgument(command->paths[1])};
      auto interaction = MakeInteraction(ownerWindow, request.archive, title);
      (void)extract(request, *interaction, outcome);
    }
  });
}

bool IsDashXExtraction(const CommandText &command) {
  return command.command.empty() && command.switches.size() == 1 && command.switches[0] == "-x";
}

int RunCheck(BusyFlag &busy, const char *path, const std::function<bool(const std::string &)> &check) {
  if (!path || !*path) return 0;
  BusyGuard guard(busy);
  if (!guard) return 0;
  try {
    return check(path) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace zt::kit
