// Walks the members of an ARJ archive and of the volumes that follow it beside it (x.arj, x.a01, x.a02 ...),
// joining a member cut across volumes into one stream. Used by extraction and by the full check.
#pragma once

#include "libraries/codecs/arj_archive.h"
#include "libraries/codecs/file_stream.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zt::unarj {

enum class WalkError {
  None,
  NotArj,          // the first file is no ARJ archive
  LaterVolume,     // the first file continues an earlier volume
  MissingVolume,   // a member continues in a volume that is not there (or is no ARJ archive)
  VolumeMismatch,  // the next volume does not continue this member
  BadHeader,       // a damaged header: what follows cannot be found
  ReadError,
};

class ArjVolumeSet {
 public:
  explicit ArjVolumeSet(std::string firstPath) : m_first(std::move(firstPath)) {}

  [[nodiscard]] WalkError open();
  // The sum of the sizes of the volumes present beside the first (for progress).
  [[nodiscard]] uint64_t totalBytes() const { return m_totalBytes; }
  // Bytes of archive passed so far (for progress).
  [[nodiscard]] uint64_t position() const { return m_doneBefore + m_position; }

  // The next member; false at the end or on an error (see error()).
  [[nodiscard]] bool next(codecs::ArjHeader &member);
  [[nodiscard]] WalkError error() const { return m_error; }
  [[nodiscard]] std::string errorPath() const { return m_errorPath; }

  // Decodes the member returned by next() into out, following it into the next volumes when it
  // continues there. Returns the first failure; Ok when every part decoded and matched its CRC-32.
  // A failure of a later part leaves error() set when the walk cannot go on.
  [[nodiscard]] codecs::ArjStatus decode(const codecs::ArjHeader &member, codecs::ByteSink &out);
  // Passes over the member's data without decoding it (also its later parts).
  [[nodiscard]] bool skip(const codecs::ArjHeader &member);
  // The volume the member returned by next() is in, for decoding it elsewhere (ArjArchive::ArjExtract) while
  // the walk goes on; it stays readable as long as it is held.
  [[nodiscard]] std::shared_ptr<codecs::FileSource> volume() const { return m_source; }

 private:
  [[nodiscard]] bool openVolume(int number);
  [[nodiscard]] bool followIntoNextVolume(const codecs::ArjHeader &previous, uint64_t written,
                                          codecs::ArjHeader &part);

  std::string m_first;
  int m_volume = 0;
  std::shared_ptr<codecs::FileSource> m_source;
  std::unique_ptr<codecs::ArjArchive> m_archive;
  WalkError m_error = WalkError::None;
  std::string m_errorPath;
  uint64_t m_totalBytes = 0;
  uint64_t m_doneBefore = 0;
  uint64_t m_position = 0;
};

}  // namespace zt::unarj
