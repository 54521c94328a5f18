// Jack32: cuts a file into pieces of our own format and joins them again (libraries/codecs/jack_piece.h).
//   Jack(owner, "-r -m0 -v:1440 \"/a/b.lzh\" \"/out/\"", ...) cuts b.lzh into pieces of 1440 KB (1 KB = 1024
//   bytes; the size of each piece file, header included) named b.lzh.001, b.lzh.002, ... in /out; "-m1"
//   writes the joiner script b.lzh.join.sh beside them as well. On any failure no piece is left behind.
//   Jack(owner, "-c \"/a/b.lzh.002\" \"/out//\"", ...) joins the set that piece belongs to into /out/b.lzh.
// Jack32 has no archive check: the program recognises pieces by their first bytes.
#include <string>

#include "archivers/archiver_abi.h"
#include "libraries/Jack32/jack_join.h"
#include "libraries/Jack32/jack_split.h"
#include "libraries/kit/kit.h"

ZT_DECLARE_ARCHIVER_NO_CHECK(Jack);

namespace {

namespace kit = zt::kit;

constexpr uint16_t kVersion = 100;
constexpr const char *kTitle = "Jack32";

kit::BusyFlag g_busy;

// "-r -m0 -v:SIZE" or "-r -m1 -v:SIZE", in any order, each once.
bool ParseSplitSwitches(const kit::CommandText &c, bool *joiner, std::string *size) {
  bool r = false, m = false, v = false;
  for (const std::string &s : c.switches) {
    if (s == "-r" && !r) {
      r = true;
    } else if ((s == "-m0" || s == "-m1") && !m) {
      m = true;
      *joiner = s == "-m1";
    } else if (s.rfind("-v:", 0) == 0 && !v) {
      v = true;
      *size = s.substr(3);
    } else {
      return false;
    }
  }
  return r && m && v;
}

void Run(uintptr_t ownerWindow, const kit::CommandText &c, kit::Outcome &outcome) {
  if (!c.command.empty() || c.paths.size() != 2 || c.paths[0].empty() || c.paths[1].empty()) {
    outcome.note(kit::Status::Fatal, kit::kErrorCommand, "usage: -r -m0 -v:SIZE \"file\" \"folder/\" | -c \"piece\" \"folder//\"");
    return;
  }
  if (c.switches.size() == 1 && c.switches[0] == "-c") {
    auto interaction = kit::MakeInteraction(ownerWindow, c.paths[0], kTitle);
    zt::jack::Join(c.paths[0], kit::NormalizeFolderArgument(c.paths[1]), *interaction, outcome);
    return;
  }
  bool joiner = false;
  std::string size;
  if (!ParseSplitSwitches(c, &joiner, &size)) {
    outcome.note(kit::Status::Fatal, kit::kErrorCommand, "usage: -r -m0 -v:SIZE \"file\" \"folder/\" | -c \"piece\" \"folder//\"");
    return;
  }
  auto kilobytes = zt::jack::ParsePieceKilobytes(size);
  if (!kilobytes) {
    outcome.note(kit::Status::Fatal, kit::kErrorCommand, "the piece size must be a positive number of kilobytes");
    return;
  }
  zt::jack::SplitRequest request;
  request.file = c.paths[0];
  request.folder = kit::NormalizeFolderArgument(c.paths[1]);
  request.pieceBytes = *kilobytes * 1024;
  request.joiner = joiner;
  auto interaction = kit::MakeInteraction(ownerWindow, c.paths[0], kTitle);
  zt::jack::Split(request, *interaction, outcome);
}

}  // namespace

int Jack(uintptr_t ownerWindow, const char *commandLine, char *output, uint32_t outputSize) noexcept {
  return kit::RunCommand(g_busy, output, outputSize, [&](kit::Outcome &outcome) {
    if (auto command = kit::ParseCommandOrNote(commandLine, outcome)) Run(ownerWindow, *command, outcome);
  });
}

uint16_t JackGetVersion(void) noexcept { return kVersion; }

int JackGetRunning(void) noexcept { return g_busy.runningResult(); }
