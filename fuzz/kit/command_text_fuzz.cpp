// libFuzzer harness: the command-text parser must never crash or hang on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "libraries/kit/command_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  // "@" would read files named by the input; keep the fuzzer off the disk.
  if (text.find('@') != std::string_view::npos) return 0;
  auto parsed = zt::kit::ParseCommandText(text);
  if (parsed) (void)parsed->switchValue("-v:");
  return 0;
}
