#include "libraries/kit/member_writer.h"

#include "libraries/kit/member_pool.h"

#include <algorithm>
#include <cstring>

namespace zt::kit {

bool MemberWriter::write(const void *data, size_t size) {
  if (m_file != nullptr && !m_file->write(data, size)) {
    m_writeFailed = true;
    return false;
  }
  if (m_memory != nullptr) m_memory->append(static_cast<const char *>(data), size);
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

DataEnd EndOf(DecodeEnd end, const MemberWriter &writer) {
  if (end == DecodeEnd::Whole) return DataEnd::Whole;
  if (writer.cancelled()) return DataEnd::Cancelled;
  if (end == DecodeEnd::OutputFailed || writer.writeFailed()) return DataEnd::WriteFailed;
  return DataEnd::Damaged;
}

void NoteWriteError(Outcome &outcome, const std::string &name, int error) {
  outcome.note(Status::Fatal, kErrorWrite, name + ": cannot write: " + std::strerror(error));
}

MemberOutcome SettleMember(DataEnd end, MemberFile &file, const std::string &name, Outcome &outcome) {
  switch (end) {
    case DataEnd::Whole:
      if (!file.commit()) NoteWriteError(outcome, name, file.lastErrno());
      return MemberOutcome::Done;
    case DataEnd::Cancelled:
      outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
      return MemberOutcome::Stop;
    case DataEnd::WriteFailed:
      NoteWriteError(outcome, name, file.lastErrno());
      return MemberOutcome::Stop;
    case DataEnd::Damaged:
    case DataEnd::Truncated:
      break;
  }
  return MemberOutcome::NotWhole;
}

MemberOutcome FinishMember(DecodeEnd end, MemberFile &file, const MemberWriter &writer, const std::string &name,
                           Outcome &outcome) {
  return SettleMember(EndOf(end, writer), file, name, outcome);
}

MemberOutcome ExtractMember(OutputFolder &output, const MemberInfo &info, Interaction &interaction, uint64_t total,
                            MemberWriter::Position position, const std::function<DecodeEnd(MemberWriter &)> &decode,
                            Outcome &outcome) {
  std::unique_ptr<MemberFile> file = output.beginFile(info);
  if (!file) return outcome.stopped() ? MemberOutcome::Stop : MemberOutcome::NotStarted;
  MemberWriter writer(interaction, info.name, total, std::move(position), file.get());
  const DecodeEnd end = decode(writer);
  return FinishMember(end, *file, writer, info.name, outcome);
}

}  // namespace zt::kit

namespace zt::kit {

MemberOutcome ExtractMemberPooled(MemberPool &pool, OutputFolder &output, const MemberInfo &info, uint64_t size,
                                  Interaction &interaction, uint64_t total, MemberWriter::Position position,
                                  const std::function<DecodeEnd(MemberWriter &)> &decode, std::function<void()> notWhole,
                                  Outcome &outcome) {
  constexpr uint64_t kInMemory = 4 << 20;
  if (size > kInMemory) {
    pool.drain();
    if (outcome.stopped()) return MemberOutcome::Stop;
    const MemberOutcome finished = ExtractMember(output, info, interaction, total, std::move(position), decode, outcome);
    if (finished == MemberOutcome::NotWhole && notWhole) notWhole();
    return finished;
  }
  auto data = std::make_shared<std::string>();
  data->reserve(static_cast<size_t>(size));
  MemberWriter writer(interaction, info.name, total, position, *data);
  const DataEnd end = EndOf(decode(writer), writer);
  if (end == DataEnd::Cancelled) {
    outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
    return MemberOutcome::Stop;
  }
  PoolFile file;
  file.info = info;
  file.heldBytes = data->size();
  file.position = position(writer.written());
  file.decode = [data, end](const std::function<bool(const void *, size_t)> &sink, std::string &) {
    if (end != DataEnd::Whole) return DecodeEnd::Other;
    constexpr size_t kStep = 1 << 20;
    for (size_t at = 0; at < data->size(); at += kStep)
      if (!sink(data->data() + at, std::min(kStep, data->size() - at))) return DecodeEnd::OutputFailed;
    return DecodeEnd::Whole;
  };
  file.damaged = [notWhole = std::move(notWhole)](const std::string &) {
    if (notWhole) notWhole();
  };
  pool.file(std::move(file));
  if (outcome.stopped()) return MemberOutcome::Stop;
  return end == DataEnd::Whole ? MemberOutcome::Done : MemberOutcome::NotWhole;
}

}  // namespace zt::kit
