// One member's decoded bytes on their way into its MemberFile, for the libraries with their own decoders
// (the libarchive driver has its own read loop), and what to do when the decoder returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "libraries/kit/interaction.h"
#include "libraries/kit/safe_output.h"
#include "libraries/kit/status.h"

namespace zt::kit {

// Writes into file (nowhere when file is null: a check) and moves the progress window on every 256 KiB;
// write() answers false, for the decoder to stop, on a write error or a cancel.
class MemberWriter {
 public:
  // position(written so far in this member) -> the "done" figure shown beside total.
  using Position = std::function<uint64_t(uint64_t written)>;
  MemberWriter(Interaction &interaction, const std::string &member, uint64_t total, Position position,
               MemberFile *file)
      : m_interaction(interaction), m_member(member), m_total(total), m_position(std::move(position)),
        m_file(file) {}

  [[nodiscard]] bool write(const void *data, size_t size);
  [[nodiscard]] bool cancelled() const { return m_cancelled; }
  [[nodiscard]] bool writeFailed() const { return m_writeFailed; }
  [[nodiscard]] uint64_t written() const { return m_written; }

 private:
  static constexpr uint64_t kProgressStep = 256 * 1024;
  Interaction &m_interaction;
  const std::string &m_member;
  uint64_t m_total;
  Position m_position;
  MemberFile *m_file;
  uint64_t m_written = 0;
  uint64_t m_sinceProgress = 0;
  bool m_cancelled = false;
  bool m_writeFailed = false;
};

// How the library's decoder says a member ended.
enum class DecodeEnd {
  Whole,         // every byte decoded and checked
  OutputFailed,  // the decoder could not hand its bytes on
  Other,         // damaged, truncated, unreadable...: the library notes why
};

enum class MemberOutcome {
  Done,      // committed, or its rename failed (noted, Failed): go on with the next member
  Stop,      // cancelled or a write error (noted, Fatal): the call stops
  NotWhole,  // the decoder failed for a reason of its own: the library notes it
};

// Whole: commits the file. Otherwise a cancel, then a write error, is noted and stops the call. The
// temporary file of a member not committed goes with `file` when the caller drops it.
[[nodiscard]] MemberOutcome FinishMember(DecodeEnd end, MemberFile &file, const MemberWriter &writer,
                                         const std::string &name, Outcome &outcome);

}  // namespace zt::kit
