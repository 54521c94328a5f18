#include "libraries/kit/pack_command.h"

#include "libraries/kit/command_text.h"
#include "libraries/kit/library_entry.h"
#include "libraries/kit/locale_scope.h"

namespace zt::kit {
namespace {

bool IsSwitchWord(const CommandWord &w) { return !w.quoted && !w.text.empty() && w.text[0] == '-'; }

}  // namespace

std::vector<std::string> LeadingSwitches(const char *commandLine) noexcept {
  std::vector<std::string> switches;
  if (!commandLine) return switches;
  try {
    auto words = SplitCommandWords(commandLine);
    if (!words) return switches;
    for (const CommandWord &w : *words) {
      if (!IsSwitchWord(w)) break;
      switches.push_back(w.text);
    }
  } catch (...) {
    switches.clear();  // out of memory: the command's own frame reports it
  }
  return switches;
}

int RunPackCommand(BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                   uint32_t outputSize, std::string_view title, const PackWalkOptions &options,
                   const std::function<bool(const std::vector<std::string> &switches)> &accepts,
                   const PackFn &pack) {
  return RunCommand(busy, output, outputSize, [&](Outcome &outcome) {
    auto words = commandLine ? SplitCommandWords(commandLine) : std::nullopt;
    if (!words) {
      outcome.note(Status::Fatal, kErrorCommand, commandLine ? "malformed command: unbalanced quote" : "no command text");
      return;
    }
    std::vector<std::string> switches;
    size_t i = 0;
    while (i < words->size() && IsSwitchWord((*words)[i])) switches.push_back((*words)[i++].text);
    const bool shaped = words->size() == i + 2 && !(*words)[i].text.empty() &&
                        (*words)[i + 1].text.size() > 1 && (*words)[i + 1].text[0] == '@';
    if (!shaped || !accepts(switches)) {
      outcome.note(Status::Fatal, kErrorCommand,
                   "unsupported command: expected the packing switches, the archive and \"@\" with the response file");
      return;
    }
    std::string error;
    auto lines = ReadResponseLines((*words)[i + 1].text.substr(1), &error);
    if (!lines) {
      outcome.note(Status::Fatal, kErrorCommand, error);
      return;
    }
    PackListedItems(ownerWindow, (*words)[i].text, std::move(switches), *lines, title, options, pack, outcome);
  });
}

void PackListedItems(uintptr_t ownerWindow, const std::string &archive, std::vector<std::string> switches,
                     std::span<const std::string> itemLines, std::string_view title, const PackWalkOptions &options,
                     const PackFn &pack, Outcome &outcome) {
  std::string error;
  auto items = ParsePackItems(itemLines, &error);
  if (!items) {
    outcome.note(Status::Fatal, kErrorCommand, error);
    return;
  }
  PackSource source;
  if (!source.open(outcome)) return;
  // Names are bytes as the file system gives them; libraries that convert them (libarchive, iconv) need
  // a UTF-8 locale whatever the user's LANG says.
  LocaleScope utf8;
  auto entries = WalkPackItems(source, *items, options, outcome);
  if (!entries) return;
  PackRequest request{archive, std::move(switches), source, std::move(*entries), 0};
  request.fileBytes = TotalFileBytes(request.entries);
  auto interaction = MakeInteraction(ownerWindow, archive, title);
  pack(request, *interaction, outcome);
}

}  // namespace zt::kit
