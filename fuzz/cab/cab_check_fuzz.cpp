// libFuzzer harness for the cabinet reader behind CabCheckArchive and Cab: any bytes, opened as a cabinet
// and decoded member by member, must give an answer, never a crash, a hang or a leak. Built and run by
// scripts/fuzz.sh (seeds: tests/data/cab).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "libraries/Cab32/cabinet_set.h"

namespace {

class Discard : public zt::cab::Sink {
 public:
  bool write(const uint8_t *, size_t size) override {
    m_bytes += size;
    return m_bytes < (64u << 20);  // a bomb stops here, as a full disk would stop it
  }
  size_t m_bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = "/tmp/cab_fuzz_input." + std::to_string(getpid()) + ".cab";
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  zt::cab::CabinetSet set;
  if (set.open(path, true) == zt::cab::OpenResult::Ok) {
    for (const auto &member : set.members()) {
      Discard sink;
      (void)set.decode(member, sink);
    }
  }
  return 0;
}
