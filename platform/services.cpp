#include "platform/services.h"

#include <unistd.h>

#include <cstdio>

namespace zt {
namespace {

// Until main installs the message boxes (and in tools without windows) the texts go to stderr.
class StderrMessages final : public UserMessages {
 public:
  void critical(const std::string &text, const std::string &title) override { Print("critical", text, title); }
  void information(const std::string &text, const std::string &title) override { Print("info", text, title); }
  void beep() override {}

 private:
  static void Print(const char *kind, const std::string &text, const std::string &title) {
    std::fprintf(stderr, "Zemtropa %s [%s] %s\n", kind, title.c_str(), text.c_str());
  }
};

StderrMessages g_fallback;
UserMessages *g_messages = nullptr;
EndProgramHandler g_endHandler = nullptr;

}  // namespace

UserMessages &Messages() { return g_messages ? *g_messages : g_fallback; }

void SetMessages(UserMessages *messages) { g_messages = messages; }

void EndProgramNow() {
  if (!g_endHandler) {
    std::fflush(nullptr);
    _exit(0);  // at once: no destructors, no close handlers, so nothing is saved
  }
  g_endHandler();
  throw ProgramEnded{};
}

void SetEndProgramHandler(EndProgramHandler handler) { g_endHandler = handler; }

}  // namespace zt
