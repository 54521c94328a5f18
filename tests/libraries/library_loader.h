// The C functions of an archiver library, loaded with dlopen as the program loads them. Shared by every
// test program that calls a library (libraries_tests, cab_library_test, arj/jack_library_test).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/archiver_abi.h"
#include "libraries/kit/interaction.h"

namespace zt::test {

struct LibraryFunctions {
  void *handle = nullptr;  // null when the file does not load; kept loaded for the life of the process
  ZtCommandFn command = nullptr;
  ZtVersionFn version = nullptr;
  ZtRunningFn running = nullptr;
  ZtCheckFn check = nullptr;  // null for a library without a check (Jack32)
  // The kit's test hook (ZtKitSetTestInteraction): who answers the library's questions.
  void (*setTestInteraction)(zt::kit::TestInteractionFactory) noexcept = nullptr;
};

// path: the library file; prefix: "Cab" -> Cab, CabGetVersion, CabGetRunning, CabCheckArchive. A function
// the library lacks stays null.
LibraryFunctions LoadLibraryFunctions(const std::string &path, const std::string &prefix);

// Calls the command function as the program does: owner 0, a 65 535-byte output buffer. The result as
// returned; the text the library wrote into *output when given.
int CallCommand(const LibraryFunctions &library, const std::string &commandLine, std::string *output = nullptr);

// What a person would answer, for the calls of one library while a ScopedAnswers lives.
struct Answers {
  // One per overwrite question, the last repeating; none: No to every question.
  std::vector<zt::kit::OverwriteAnswer> overwrite;
  // Asked on every progress call: false cancels. Null never cancels.
  std::function<bool()> progress;
};
// Answers("yes,no,all,cancel"): the overwrite answers by their words; "cancel-progress" cancels at the first
// progress call.
Answers ScriptedAnswers(std::string_view words);

// Makes the library (or, given the kit's own setter, the kit linked into this test) ask answers instead of
// its silent stand-in, which keeps every file and never cancels; the stand-in is back when the scope ends.
// One at a time.
class ScopedAnswers {
 public:
  using Setter = void (*)(zt::kit::TestInteractionFactory) noexcept;
  ScopedAnswers(Setter setter, Answers answers);
  ScopedAnswers(const LibraryFunctions &library, Answers answers) : ScopedAnswers(library.setTestInteraction, std::move(answers)) {}
  ScopedAnswers(const LibraryFunctions &library, std::string_view words) : ScopedAnswers(library, ScriptedAnswers(words)) {}
  ~ScopedAnswers();
  ScopedAnswers(const ScopedAnswers &) = delete;
  ScopedAnswers &operator=(const ScopedAnswers &) = delete;

 private:
  Setter m_setter;
};

}  // namespace zt::test
