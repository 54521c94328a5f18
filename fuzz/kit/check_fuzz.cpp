// libFuzzer harness: every library's check (modes 0 and 2) and extraction on arbitrary bytes, loaded with
// dlopen as the program loads them. Extraction writes into a scratch folder that is emptied each run.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archivers/archiver_abi.h"

namespace {

struct Lib {
  const char *file, *prefix, *extract;
  ZtCheckFn check = nullptr;
  ZtCommandFn command = nullptr;
};
Lib g_libs[] = {{"Unlha32.so", "Unlha", "x "}, {"UnZip32.so", "UnZip", "-x "},
                {"UnRar32.so", "Unrar", "-x "}, {"Tar32.so", "Tar", "-x "}};
std::string g_dir;

void Load() {
  const char *bin = std::getenv("ZT_PROGRAM_DIR");
  std::string folder = bin ? bin : "build/bin";
  for (auto &l : g_libs) {
    void *h = dlopen((folder + "/" + l.file).c_str(), RTLD_NOW);
    if (!h) continue;
    l.check = reinterpret_cast<ZtCheckFn>(dlsym(h, (std::string(l.prefix) + "CheckArchive").c_str()));
    l.command = reinterpret_cast<ZtCommandFn>(dlsym(h, l.prefix));
  }
  char tmpl[] = "/tmp/zt-fuzz-XXXXXX";
  g_dir = mkdtemp(tmpl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (g_dir.empty()) Load();
  const std::string path = g_dir + "/input.bin", out = g_dir + "/out";
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  static char buffer[65535];
  for (auto &l : g_libs) {
    if (l.check) {
      l.check(path.c_str(), 0);
      l.check(path.c_str(), 2);
    }
    if (l.command) {
      std::string cmd = std::string(l.extract) + "\"" + path + "\" \"" + out + "/\"";
      l.command(0, cmd.c_str(), buffer, sizeof buffer);
      std::error_code ec;
      std::filesystem::remove_all(out, ec);
    }
  }
  return 0;
}
