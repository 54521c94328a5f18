// One member's decoded bytes on their way into its MemberFile, for the libraries with their own decoders
// (the libarchive driver has its own read loop), and what to do when the decoder returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "libraries/codecs/byte_stream.h"
#include "libraries/kit/interaction.h"
#include "libraries/kit/safe_output.h"
#include "libraries/kit/status.h"

namespace zt::kit {

// Writes into file (nowhere when file is null: a check) and moves the progress window on every 256 KiB;
// write() answers false, for the decoder to stop, on a write error or a cancel. It is the sink the codecs
// decode into.
class MemberWriter final : public codecs::ByteSink {
 public:
  // position(written so far in this member) -> the "done" figure shown beside total.
  using Position = std::function<uint64_t(uint64_t written)>;
  MemberWriter(Interaction &interaction, const std::string &member, uint64_t total, Position position,
               MemberFile *file)
      : m_interaction(interaction), m_member(member), m_total(total), m_position(std::move(position)),
        m_file(file) {}
  // The same into memory: the bytes are kept in memory, for a MemberPool to write.
  MemberWriter(Interaction &interaction, const std::string &member, uint64_t total, Position position,
               std::string &memory)
      : m_interaction(interaction), m_member(member), m_total(total), m_position(std::move(position)),
        m_file(nullptr), m_memory(&memory) {}

  [[nodiscard]] bool write(const void *data, size_t size);
  [[nodiscard]] bool write(const uint8_t *data, size_t size) override {
    return write(static_cast<const void *>(data), size);
  }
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
  std::string *m_memory = nullptr;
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

// How a member's data ended, whoever read it (libarchive or a library's own decoder).
enum class DataEnd {
  Whole,        // every byte read and checked
  Damaged,      // a checksum or the data itself is wrong
  Truncated,    // the data stops before the member's size (cut archive, missing volume)
  WriteFailed,  // the output could not take the bytes (disk full, file too large)
  Cancelled,    // the user pressed cancel
};

// A decoder's ending together with what the writer saw: a cancel, then a write error, outrank damage.
[[nodiscard]] DataEnd EndOf(DecodeEnd end, const MemberWriter &writer);

enum class MemberOutcome {
  Done,        // committed (or its commit failed and stopped the call, noted): go on with the next member
  Stop,        // cancelled or a write error (noted, Fatal): the call stops
  NotWhole,    // damaged or truncated: the library notes why, the temporary file goes with `file`
  NotStarted,  // refused or an existing file kept (noted): the member's data still has to be passed over
};

// Notes that name could not be written (Fatal: the call stops), with the system's reason.
void NoteWriteError(Outcome &outcome, const std::string &name, int error);

// Whole: commits the file (a failed commit is a write error). Cancelled and WriteFailed are noted and stop
// the call. Damaged and Truncated are left to the caller, which knows why.
[[nodiscard]] MemberOutcome SettleMember(DataEnd end, MemberFile &file, const std::string &name, Outcome &outcome);

// SettleMember(EndOf(end, writer), ...).
[[nodiscard]] MemberOutcome FinishMember(DecodeEnd end, MemberFile &file, const MemberWriter &writer,
                                         const std::string &name, Outcome &outcome);

// One regular member of a library with its own decoder: starts its file in output (asking before anything is
// replaced), hands decode a MemberWriter over it (total and position as for MemberWriter) and settles what
// decode returns. Stop also when the overwrite question was cancelled.
[[nodiscard]] MemberOutcome ExtractMember(OutputFolder &output, const MemberInfo &info, Interaction &interaction,
                                          uint64_t total, MemberWriter::Position position,
                                          const std::function<DecodeEnd(MemberWriter &)> &decode, Outcome &outcome);

class MemberPool;

// ExtractMember for a decoder that has to run here, member after member (a CAB folder is one stream): a member of
// at most 4 MiB is decoded now into memory and written by pool's workers; a bigger one is written here once the
// pool drained. What the call's loop needs to know comes back at once (Stop after a cancel, NotWhole for damage),
// but what is said about the member waits for its turn: notWhole, which the library's damage note goes into, is
// called there (right away for a member written here). NotStarted is never returned for a pooled member.
[[nodiscard]] MemberOutcome ExtractMemberPooled(MemberPool &pool, OutputFolder &output, const MemberInfo &info,
                                                uint64_t size, Interaction &interaction, uint64_t total,
                                                MemberWriter::Position position,
                                                const std::function<DecodeEnd(MemberWriter &)> &decode,
                                                std::function<void()> notWhole, Outcome &outcome);

}  // namespace zt::kit
