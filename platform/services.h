// Small services of the Linux layer that runs call and tests replace.
#pragma once

#include <string>

namespace zt {

// Modal message boxes (Japanese text and title) and the default beep.
class UserMessages {
 public:
  virtual ~UserMessages() = default;
  virtual void critical(const std::string &text, const std::string &title) = 0;
  virtual void information(const std::string &text, const std::string &title) = 0;
  virtual void beep() = 0;
};

// The message boxes every routine uses. main installs the Qt one; tests install fakes. Until one is set,
// a fallback writes the texts to stderr (never blocks).
[[nodiscard]] UserMessages &Messages();
void SetMessages(UserMessages *messages);  // nullptr restores the fallback

// Thrown by EndProgramNow when a test's handler returns, so the run that asked to end unwinds at once.
struct ProgramEnded {};

// Ends the process at once, without the closing steps (nothing is saved). Tests install a handler that
// records the call; when the handler returns, EndProgramNow throws ProgramEnded.
[[noreturn]] void EndProgramNow();
using EndProgramHandler = void (*)();
void SetEndProgramHandler(EndProgramHandler handler);  // nullptr restores the real one

}  // namespace zt
