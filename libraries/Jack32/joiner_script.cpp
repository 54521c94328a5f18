// The joiner that "-m1" writes beside the pieces (see the header).
#include "libraries/Jack32/joiner_script.h"

namespace zt::jack {

std::string JoinerScriptName(const std::string &originalName) { return originalName + ".join.sh"; }

std::string ShellQuote(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

std::string MakeJoinerScript(const JoinerInput &in) {
  std::string s;
  s += "#!/bin/sh\n";
  s += "# Rebuilds " + ShellQuote(in.originalName) + " from the pieces beside this script (made by Zemtropa).\n";
  s += "# Run it with: sh " + ShellQuote(JoinerScriptName(in.originalName)) + "\n";
  s += "# Needs only a POSIX shell, tail, tee, cksum, wc, tr, ln and rm. Every piece is checked, so every byte is;\n";
  s += "# nothing is written under the final name unless all of it is right, and an existing file is kept.\n";
  s += "set -u\n";
  s += "cd \"$(dirname -- \"$0\")\" || exit 1\n";
  s += "out=" + ShellQuote(in.originalName) + "\n";
  s += "skip=" + std::to_string(in.headerSize + 1) + "\n";
  s += "tmp=\".$out.join.$$\"\n";
  s += "fail() { rm -f -- \"./$tmp\"; echo \"$1\" >&2; exit 1; }\n";
  s += "[ -e \"./$out\" ] && { echo \"$out already exists; it is not replaced\" >&2; exit 1; }\n";
  s += "trap 'rm -f -- \"./$tmp\"' INT TERM HUP\n";
  s += ": > \"./$tmp\" || fail \"cannot write in this folder\"\n";
  s += "piece() {\n";
  s += "  [ -f \"./$1\" ] || fail \"missing piece: $1\"\n";
  s += "  got=$(tail -c +$skip -- \"./$1\" | tee -a -- \"./$tmp\" | cksum)\n";
  s += "  [ \"$got\" = \"$2\" ] || fail \"damaged piece: $1\"\n";
  s += "}\n";
  for (const PieceCheck &p : in.pieces)
    s += "piece " + ShellQuote(p.fileName) + " '" + std::to_string(p.cksum) + " " + std::to_string(p.size) + "'\n";
  s += "[ \"$(wc -c < \"./$tmp\" | tr -d ' ')\" = '" + std::to_string(in.wholeSize) +
       "' ] || fail \"the joined file is not right\"\n";
  // ln fails on an existing name, so a file that appeared meanwhile is not replaced either.
  s += "ln -- \"./$tmp\" \"./$out\" || fail \"cannot create $out\"\n";
  s += "rm -f -- \"./$tmp\"\n";
  s += "echo \"$out rebuilt\"\n";
  return s;
}

}  // namespace zt::jack
