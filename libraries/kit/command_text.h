// The command texts the program sends: switch words, paths in double quotes, "@file" response files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt::kit {

struct CommandText {
  // The leading bare word, e.g. "x", "a", "s"; empty when the text starts with a switch or a path.
  std::string command;
  // Unquoted words starting with '-', in order, as written: "-x", "-hk", "-jyc", "-m0", "-v:1440".
  std::vector<std::string> switches;
  // Quoted words and other bare words, in order, quotes removed; response files contribute theirs.
  std::vector<std::string> paths;

  [[nodiscard]] bool hasSwitch(std::string_view name) const;
  // The text after a prefix switch: switchValue("-v:") on "-v:1440" == "1440"; nullopt when absent.
  [[nodiscard]] std::optional<std::string> switchValue(std::string_view prefix) const;
};

struct CommandTextError {
  std::string message;
};

// ParseCommandText("x \"/a/b.lzh\" \"/out/\"") -> command "x", paths {"/a/b.lzh", "/out/"}
// ParseCommandText("-x \"/a b.zip\" \"/o//\"") -> switches {"-x"}, paths {"/a b.zip", "/o//"}
// ParseCommandText("\"@/p/zemtropa.tmp\"") -> the response file's lines parsed the same way, in place
//   (quoted or not, "@" starts a response file; one level only: an "@" inside one is an ordinary path)
// ParseCommandText("-x \"/a.zip") -> error (unbalanced quote); an empty text, a NUL in a response file,
//   an unreadable response file -> error.
// A quote inside a word toggles quoting as on Windows: a"b c"d is the one word "ab cd" (a path).
[[nodiscard]] std::optional<CommandText> ParseCommandText(std::string_view text, CommandTextError *error = nullptr);

struct CommandWord {
  std::string text;     // quotes removed
  bool quoted = false;  // some of it was between quotes
};

// The words of a text as written, "@file" left unread (for commands whose response file has a line format
// of its own): SplitCommandWords("-r \"/a b\" @r") -> {"-r"}, {"/a b", quoted}, {"@r"}; nullopt on an
// unbalanced quote. A NUL ends the text.
[[nodiscard]] std::optional<std::vector<CommandWord>> SplitCommandWords(std::string_view text);

}  // namespace zt::kit
