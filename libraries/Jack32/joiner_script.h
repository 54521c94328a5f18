// The joiner that "-m1" writes beside the pieces: a POSIX shell script that needs nothing but sh and the
// standard tools (tail, tee, cksum, wc, tr, ln, rm), so a Linux user without Zemtropa gets the file back
// and every piece is checked on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt::jack {

struct PieceCheck {
  std::string fileName;  // "a.lzh.001"
  uint32_t cksum = 0;    // POSIX cksum of the payload
  uint64_t size = 0;     // payload bytes
};

struct JoinerInput {
  std::string originalName;  // the file to rebuild, in the script's folder
  size_t headerSize = 0;     // bytes before each payload (the same for every piece of a set)
  std::vector<PieceCheck> pieces;  // in order; each checked, so every byte of the file is
  uint64_t wholeSize = 0;
};

// The name of the script for a file: JoinerScriptName("a.lzh") == "a.lzh.join.sh".
[[nodiscard]] std::string JoinerScriptName(const std::string &originalName);

[[nodiscard]] std::string MakeJoinerScript(const JoinerInput &input);

// Single quotes for sh: ShellQuote("it's") == "'it'\\''s'".
[[nodiscard]] std::string ShellQuote(const std::string &text);

}  // namespace zt::jack
