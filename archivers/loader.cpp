#include "archivers/loader.h"

#include <dlfcn.h>

namespace zt {
namespace {

template <typename Fn>
Fn Symbol(void *handle, std::string_view prefix, std::string_view suffix) {
  const std::string name = std::string(prefix) + std::string(suffix);
  return reinterpret_cast<Fn>(::dlsym(handle, name.c_str()));
}

}  // namespace

void LoadedLibraries::DlClose::operator()(void *handle) const {
  if (handle) ::dlclose(handle);
}

LoadedLibraries::LoadedLibraries(const std::string &folder) {
  // A path with a '/' makes dlopen take exactly this file, never one found on the library search path.
  const std::string base = folder.empty() ? "./" : folder.ends_with('/') ? folder : folder + '/';
  for (const LibraryInfo &info : kLibraries) {
    const std::string path = base + std::string(info.fileName);
    // RTLD_NOW: a library with unresolved symbols fails here, not in the middle of a run.
    std::unique_ptr<void, DlClose> handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) continue;
    Entry e;
    e.command = Symbol<ZtCommandFn>(handle.get(), info.prefix, "");
    e.version = Symbol<ZtVersionFn>(handle.get(), info.prefix, "GetVersion");
    e.running = Symbol<ZtRunningFn>(handle.get(), info.prefix, "GetRunning");
    e.check = info.hasCheck ? Symbol<ZtCheckFn>(handle.get(), info.prefix, "CheckArchive") : nullptr;
    if (!e.command || !e.version || !e.running || (info.hasCheck && !e.check)) continue;  // closes it
    e.handle = std::move(handle);
    m_entries[static_cast<int>(info.id)] = std::move(e);
  }
}

int LoadedLibraries::Narrow(LibraryId id, int result) {
  return libraryInfo(id).wideResults ? result : static_cast<int16_t>(result);
}

// A C function cannot report a failure other than by its result; what can go wrong in process is a C++
// exception leaking through the C boundary, which is caught here. A crash or a hang would be the library's
// fault in every later call too, so the version call gets no other isolation than any other call.
int LoadedLibraries::version(LibraryId id) {
  const Entry &e = entry(id);
  if (!e.handle) return 0;
  try {
    return static_cast<int16_t>(e.version());
  } catch (...) {
    return 0;
  }
}

int LoadedLibraries::running(LibraryId id) {
  const Entry &e = entry(id);
  return e.handle ? Narrow(id, e.running()) : 0;
}

int LoadedLibraries::check(LibraryId id, const std::string &path, int mode) {
  const Entry &e = entry(id);
  return e.handle && e.check ? static_cast<int16_t>(e.check(path.c_str(), mode)) : 0;
}

int LoadedLibraries::command(LibraryId id, uintptr_t ownerWindow, const std::string &commandLine, char *output,
                             uint32_t outputSize) {
  const Entry &e = entry(id);
  return e.handle ? Narrow(id, e.command(ownerWindow, commandLine.c_str(), output, outputSize)) : kAbsentFailure;
}

}  // namespace zt
