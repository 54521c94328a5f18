#include "tests/libraries/library_loader.h"

#include <dlfcn.h>

#include <vector>

namespace zt::test {

LibraryFunctions LoadLibraryFunctions(const std::string &path, const std::string &prefix) {
  LibraryFunctions f;
  f.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (f.handle == nullptr) return f;
  f.command = reinterpret_cast<ZtCommandFn>(dlsym(f.handle, prefix.c_str()));
  f.version = reinterpret_cast<ZtVersionFn>(dlsym(f.handle, (prefix + "GetVersion").c_str()));
  f.running = reinterpret_cast<ZtRunningFn>(dlsym(f.handle, (prefix + "GetRunning").c_str()));
  f.check = reinterpret_cast<ZtCheckFn>(dlsym(f.handle, (prefix + "CheckArchive").c_str()));
  return f;
}

int CallCommand(const LibraryFunctions &library, const std::string &commandLine, std::string *output) {
  std::vector<char> buffer(65535, '\0');
  int r = library.command(0, commandLine.c_str(), buffer.data(), 65535);
  if (output != nullptr) output->assign(buffer.data());
  return r;
}

}  // namespace zt::test
