// zt_extract LIBRARY COMMAND-TEXT: loads one archiver library from the program folder and runs its command
// function once, as the program does; the exit status is 0 on success.
// zt_extract --check LIBRARY ARCHIVE: its check function in mode 2 (the test run's); 0 when it says sound.
// The program folder is $ZT_PROGRAM_DIR, else the build's bin/ beside this driver's bench-bin/.
// Example: ZT_PROGRAM_DIR=build/bin zt_extract Cab32 '-x "/tmp/a.cab" "/tmp/out/"'
#include <stdlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archivers/archiver_abi.h"
#include "archivers/library_table.h"

int main(int argc, char **argv) {
  const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 3 && !check) {
    std::fprintf(stderr, "usage: %s LIBRARY COMMAND-TEXT | --check LIBRARY ARCHIVE   (LIBRARY: Unlha32, UnZip32, ...)\n",
                 argv[0]);
    return 2;
  }
  const std::string wanted = argv[check ? 2 : 1];
  const zt::LibraryInfo *info = nullptr;
  for (const auto &lib : zt::kLibraries) {
    if (lib.fileName == wanted + ".so" || lib.fileName == wanted) info = &lib;
  }
  if (info == nullptr) {
    std::fprintf(stderr, "unknown library %s\n", wanted.c_str());
    return 2;
  }
  const char *fromEnv = getenv("ZT_PROGRAM_DIR");
  const auto folder = fromEnv != nullptr && *fromEnv != '\0'
                          ? std::filesystem::path(fromEnv)
                          : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
  const std::string file = (folder / std::string(info->fileName)).string();
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const std::string name = std::string(info->prefix) + (check ? "CheckArchive" : "");
  void *function = dlsym(handle, name.c_str());
  if (function == nullptr) {
    std::fprintf(stderr, "%s lacks %s\n", file.c_str(), name.c_str());
    return 2;
  }
  int result = 0;
  if (check) {
    result = reinterpret_cast<ZtCheckFn>(function)(argv[3], 2) != 0 ? 0 : 1;
  } else {
    std::vector<char> output(65535, '\0');
    result = reinterpret_cast<ZtCommandFn>(function)(0, argv[2], output.data(), static_cast<uint32_t>(output.size()));
    if (result != 0) std::fprintf(stderr, "%s returned %d\n", name.c_str(), result);
  }
  dlclose(handle);
  return result == 0 ? 0 : 1;
}
