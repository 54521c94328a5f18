// The status vocabulary inside a library and the results its command function returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zt::kit {

// Ordered: the worst status seen during a call decides its result.
enum class Status : int {
  Ok = 0,
  Warning = 1,  // noted in the output text, the result stays 0 (e.g. a name that had to be escaped)
  Skipped = 2,  // one member not written (refused, not overwritten, unsupported); the work goes on
  Failed = 3,   // one member damaged or unwritable; the work goes on where that is safe
  Fatal = 4,    // the call stops (unreadable archive, cancel, disk full, malformed command)
};

// Non-zero results. All fit in 16 bits and none reads as -1 over 16 or 32 bits, so the program can tell
// them from "busy".
enum Result : int {
  kResultOk = 0,
  kErrorCommand = 0x8001,         // malformed command text, unknown command, unbalanced quote
  kErrorBusy = 0x8002,            // a call of this library is already under way
  kErrorArchive = 0x8003,         // archive missing, unreadable or not of this library's kind
  kErrorDamaged = 0x8004,         // bad checksum, truncated or corrupt data
  kErrorUnsupported = 0x8005,     // encrypted member, unknown method, missing volume
  kErrorUnsafeMember = 0x8006,    // a member that would leave the folder, a device, a FIFO
  kErrorNotOverwritten = 0x8007,  // an existing file kept because nobody could be asked
  kErrorCancelled = 0x8008,       // the user cancelled
  kErrorWrite = 0x8009,           // a file could not be written (disk full, permissions)
  kErrorOutputFolder = 0x800A,    // the output folder cannot be created or used
};

// Collects what happened during one call: the worst status with the code of its first occurrence, and a
// short text for the caller's output buffer.
class Outcome {
 public:
  void note(Status status, int code, std::string_view message);
  void info(std::string_view message) { appendLine(message); }
  [[nodiscard]] Status worst() const { return m_worst; }
  [[nodiscard]] bool stopped() const { return m_worst == Status::Fatal; }
  // 0 when nothing worse than a warning happened, else the code noted with the worst status.
  [[nodiscard]] int result() const { return m_worst >= Status::Skipped ? m_code : kResultOk; }
  [[nodiscard]] const std::string &text() const { return m_text; }
  // Copies the text into the caller's buffer, cut at a character boundary, always NUL-terminated.
  void copyTo(char *output, uint32_t outputSize) const;

 private:
  void appendLine(std::string_view line);
  Status m_worst = Status::Ok;
  int m_code = kResultOk;
  std::string m_text;
};

}  // namespace zt::kit
