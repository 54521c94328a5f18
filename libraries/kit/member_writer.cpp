#include "libraries/kit/member_writer.h"

#include <cstring>

namespace zt::kit {

bool MemberWriter::write(const void *data, size_t size) {
  if (m_file != nullptr && !m_file->write(data, size)) {
    m_writeFailed = true;
    return false;
  }
  m_written += size;
  m_sinceProgress += size;
  if (m_sinceProgress >= kProgressStep) {
    m_sinceProgress = 0;
    if (!m_interaction.progress(m_member, m_position(m_written), m_total)) {
      m_cancelled = true;
      return false;
    }
  }
  return true;
}

MemberOutcome FinishMember(DecodeEnd end, MemberFile &file, const MemberWriter &writer, const std::string &name,
                           Outcome &outcome) {
  if (end == DecodeEnd::Whole) {
    if (!file.commit())
      outcome.note(Status::Failed, kErrorWrite, name + ": cannot be put in place: " + std::strerror(file.lastErrno()));
    return MemberOutcome::Done;
  }
  if (writer.cancelled()) {
    outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
    return MemberOutcome::Stop;
  }
  if (end == DecodeEnd::OutputFailed || writer.writeFailed()) {
    outcome.note(Status::Fatal, kErrorWrite, name + ": cannot be written: " + std::strerror(file.lastErrno()));
    return MemberOutcome::Stop;
  }
  return MemberOutcome::NotWhole;
}

}  // namespace zt::kit
