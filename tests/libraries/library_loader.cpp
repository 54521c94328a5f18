#include "tests/libraries/library_loader.h"

#include <dlfcn.h>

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

}  // namespace zt::test
