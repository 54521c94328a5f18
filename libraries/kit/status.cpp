/*
 * Folds noted events into one worst status and a growing text, later cut to fit the caller's
 * buffer.
 */
#include "libraries/kit/status.h"

#include <cstring>

namespace zt::kit {

void Outcome::note(Status status, int code, std::string_view message) {
  // Strictly greater, so the first code stays among equals: Failed with 0x8004, then Failed with
  // 0x8009, keeps 0x8004.
  if (status > m_worst) {
    m_worst = status;
    m_code = code;
  }
  appendLine(message);
}

void Outcome::appendLine(std::string_view line) {
  // Size is tested before appending, so the last line accepted may carry the text past 1 MiB.
  if (line.empty() || m_text.size() > (1u << 20)) return;
  m_text.append(line);
  m_text.push_back('\n');
}

void Outcome::copyTo(char *output, uint32_t outputSize) const {
  if (!output || outputSize == 0) return;
  size_t n = std::min<size_t>(m_text.size(), outputSize - 1);
  // Never cut a UTF-8 sequence in half.
  while (n > 0 && n < m_text.size() && (static_cast<unsigned char>(m_text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(output, m_text.data(), n);
  output[n] = '\0';
}

}  // namespace zt::kit
