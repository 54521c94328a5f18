// The tests' one way to use files, tools and the shell, and to compare trees of files.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zt::testing {

// The whole file as bytes; "" when it cannot be read.
[[nodiscard]] std::string ReadFile(const std::string &path);
// Writes the bytes, making the folders above the file as needed.
void WriteFile(const std::string &path, std::string_view bytes);

// Whether a program of that name is on the PATH.
[[nodiscard]] bool HaveTool(const std::string &tool);
// One word for /bin/sh: Quote("it's") == "'it'\\''s'".
[[nodiscard]] std::string Quote(const std::string &word);
// Runs a /bin/sh command line quietly (its output discarded); true when it exits with 0.
[[nodiscard]] bool Shell(const std::string &command);

// The first difference between two trees of name -> contents, briefly ("" when they are the same): a name
// missing or unexpected, or one whose contents differ, with both sizes (contents are never printed whole).
[[nodiscard]] std::string TreeDifference(const std::map<std::string, std::string> &got,
                                         const std::map<std::string, std::string> &want);

}  // namespace zt::testing
