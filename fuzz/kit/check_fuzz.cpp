// libFuzzer harness: every libarchive-based library's check (modes 0 and 2) and extraction on arbitrary
// bytes. The libraries' sources are compiled into the harness (sanitizers reach them that way); extraction
// writes into a scratch folder that is emptied after each input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "archivers/archiver_abi.h"

ZT_DECLARE_ARCHIVER(Unlha);
ZT_DECLARE_ARCHIVER(UnZip);
ZT_DECLARE_ARCHIVER(Unrar);
ZT_DECLARE_ARCHIVER(Tar);

namespace {

struct Lib {
  const char *extract;
  ZtCheckFn check;
  ZtCommandFn command;
};
const Lib kLibs[] = {{"x ", UnlhaCheckArchive, Unlha}, {"-x ", UnZipCheckArchive, UnZip},
                     {"-x ", UnrarCheckArchive, Unrar}, {"-x ", TarCheckArchive, Tar}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/zt-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  const std::string path = dir + "/input.bin", out = dir + "/out";
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  static char buffer[65535];
  for (const auto &l : kLibs) {
    l.check(path.c_str(), 0);
    l.check(path.c_str(), 2);
    std::string cmd = std::string(l.extract) + "\"" + path + "\" \"" + out + "/\"";
    l.command(0, cmd.c_str(), buffer, sizeof buffer);
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
  }
  return 0;
}
