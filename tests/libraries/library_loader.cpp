#include "tests/libraries/library_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

namespace zt::test {
namespace {

using zt::kit::OverwriteAnswer;

Answers g_answers;
size_t g_asked = 0;

class AnsweringInteraction final : public zt::kit::Interaction {
 public:
  OverwriteAnswer askOverwrite(const std::string &) override {
    if (g_answers.overwrite.empty()) return OverwriteAnswer::No;
    return g_answers.overwrite[std::min(g_asked++, g_answers.overwrite.size() - 1)];
  }
  bool progress(std::string_view, uint64_t, uint64_t) override { return !g_answers.progress || g_answers.progress(); }
  bool interactive() const override { return true; }
};

std::unique_ptr<zt::kit::Interaction> MakeAnswering() { return std::make_unique<AnsweringInteraction>(); }

}  // namespace

Answers ScriptedAnswers(std::string_view words) {
  Answers answers;
  while (!words.empty()) {
    const size_t comma = std::min(words.find(','), words.size());
    const std::string_view word = words.substr(0, comma);
    if (word == "yes") answers.overwrite.push_back(OverwriteAnswer::Yes);
    if (word == "no") answers.overwrite.push_back(OverwriteAnswer::No);
    if (word == "all") answers.overwrite.push_back(OverwriteAnswer::YesToAll);
    if (word == "cancel") answers.overwrite.push_back(OverwriteAnswer::Cancel);
    if (word == "cancel-progress") answers.progress = [] { return false; };
    words.remove_prefix(std::min(comma + 1, words.size()));
  }
  return answers;
}

ScopedAnswers::ScopedAnswers(Setter setter, Answers answers) : m_setter(setter) {
  assert(setter != nullptr);
  g_answers = std::move(answers);
  g_asked = 0;
  m_setter(&MakeAnswering);
}

ScopedAnswers::~ScopedAnswers() {
  m_setter(nullptr);
  g_answers = Answers();
}

LibraryFunctions LoadLibraryFunctions(const std::string &path, const std::string &prefix) {
  LibraryFunctions f;
  f.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (f.handle == nullptr) return f;
  f.command = reinterpret_cast<ZtCommandFn>(dlsym(f.handle, prefix.c_str()));
  f.version = reinterpret_cast<ZtVersionFn>(dlsym(f.handle, (prefix + "GetVersion").c_str()));
  f.running = reinterpret_cast<ZtRunningFn>(dlsym(f.handle, (prefix + "GetRunning").c_str()));
  f.check = reinterpret_cast<ZtCheckFn>(dlsym(f.handle, (prefix + "CheckArchive").c_str()));
  f.setTestInteraction =
      reinterpret_cast<decltype(f.setTestInteraction)>(dlsym(f.handle, "ZtKitSetTestInteraction"));
  return f;
}

int CallCommand(const LibraryFunctions &library, const std::string &commandLine, std::string *output) {
  std::vector<char> buffer(65535, '\0');
  int r = library.command(0, commandLine.c_str(), buffer.data(), 65535);
  if (output != nullptr) output->assign(buffer.data());
  return r;
}

}  // namespace zt::test
