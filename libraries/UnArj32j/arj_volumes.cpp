// Walks the members of an ARJ archive and of the volumes that follow it beside it (x.arj, x.a01, x.a02 ...),
// joining a member cut across volumes into one stream. Used by extraction and by the full check.
#include "libraries/UnArj32j/arj_volumes.h"

#include <sys/stat.h>

namespace zt::unarj {

using codecs::ArjArchive;
using codecs::ArjHeader;
using codecs::ArjStatus;

namespace {
uint64_t RegularFileSize(const std::string &path, bool *exists) {
  struct stat st {};
  *exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return *exists ? static_cast<uint64_t>(st.st_size) : 0;
}
}  // namespace

WalkError ArjVolumeSet::open() {
  m_error = WalkError::None;
  if (!openVolume(0)) return m_error == WalkError::MissingVolume ? (m_error = WalkError::NotArj) : m_error;
  bool exists = true;
  m_totalBytes = m_source->size();
  for (int i = 1; i < 1000; ++i) {
    uint64_t size = RegularFileSize(codecs::ArjVolumeName(m_first, i), &exists);
    if (!exists) break;
    m_totalBytes += size;
  }
  return WalkError::None;
}

bool ArjVolumeSet::openVolume(int number) {
  std::string path = number == 0 ? m_first : codecs::ArjVolumeName(m_first, number);
  auto source = std::make_unique<codecs::FileSource>();
  if (!source->open(path)) {
    m_error = WalkError::MissingVolume;
    m_errorPath = path;
    return false;
  }
  auto archive = std::make_unique<ArjArchive>(*source);
  ArjStatus st = archive->open();
  if (st != ArjStatus::Ok) {
    m_error = st == ArjStatus::ReadError ? WalkError::ReadError : WalkError::MissingVolume;
    m_errorPath = path;
    if (number == 0 && st == ArjStatus::NotArj) m_error = WalkError::NotArj;
    return false;
  }
  if (m_source) m_doneBefore += m_source->size();
  m_archive = std::move(archive);
  m_source = std::move(source);
  m_volume = number;
  m_position = 0;
  return true;
}

bool ArjVolumeSet::next(ArjHeader &member) {
  if (m_error != WalkError::None || !m_archive) return false;
  for (;;) {
    ArjStatus st = m_archive->next(member);
    if (st == ArjStatus::Ok) {
      m_position = member.dataOffset + member.compressedSize;
      if (member.continuesPrevious()) {
        // Parts are consumed by decode()/skip() of the member they continue; one met here starts the
        // walk in the middle of a member.
        m_error = m_volume == 0 ? WalkError::LaterVolume : WalkError::VolumeMismatch;
        m_errorPath = m_volume == 0 ? m_first : codecs::ArjVolumeName(m_first, m_volume);
        return false;
      }
      return true;
    }
    if (st == ArjStatus::End) {
      // A volume may also end on a member boundary; the main header says whether another one follows.
      if ((m_archive->mainHeader().flags & codecs::kArjFlagVolume) == 0) return false;
      if (!openVolume(m_volume + 1)) return false;
      continue;
    }
    m_error = st == ArjStatus::ReadError ? WalkError::ReadError : WalkError::BadHeader;
    m_errorPath = m_volume == 0 ? m_first : codecs::ArjVolumeName(m_first, m_volume);
    return false;
  }
}

bool ArjVolumeSet::followIntoNextVolume(const ArjHeader &previous, uint64_t written, ArjHeader &part) {
  if (!openVolume(m_volume + 1)) return false;
  ArjStatus st = m_archive->next(part);
  if (st != ArjStatus::Ok || !part.continuesPrevious() || part.name != previous.name ||
      part.extendedPosition != written) {
    m_error = st == ArjStatus::Ok || st == ArjStatus::End ? WalkError::VolumeMismatch : WalkError::BadHeader;
    m_errorPath = codecs::ArjVolumeName(m_first, m_volume);
    return false;
  }
  m_position = part.dataOffset + part.compressedSize;
  return true;
}

ArjStatus ArjVolumeSet::decode(const ArjHeader &member, codecs::ByteSink &out) {
  ArjStatus st = m_archive->extract(member, out);
  ArjHeader current = member;
  uint64_t written = member.originalSize;
  while (current.continuesInNext()) {
    ArjHeader part;
    if (!followIntoNextVolume(current, written, part)) return st == ArjStatus::Ok ? ArjStatus::BadHeader : st;
    // After a damaged part the rest is only passed over, so that the walk goes on with the next member.
    if (st == ArjStatus::Ok) st = m_archive->extract(part, out);
    written += part.originalSize;
    current = part;
  }
  return st;
}

bool ArjVolumeSet::skip(const ArjHeader &member) {
  ArjHeader current = member;
  uint64_t written = member.originalSize;
  while (current.continuesInNext()) {
    ArjHeader part;
    if (!followIntoNextVolume(current, written, part)) return false;
    written += part.originalSize;
    current = part;
  }
  return true;
}

}  // namespace zt::unarj
