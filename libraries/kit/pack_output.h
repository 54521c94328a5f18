// Where a packing command writes, and how it shows that it is working.
//
//   NewArchiveFile  the archive is written to a temporary file beside it (".zt-<random>.tmp", hidden in a
//                   file manager meanwhile) and takes the archive's name only in commit(), which never
//                   replaces anything that has taken that name in the meantime. Destroyed without commit()
//                   (a failure, a cancel, an exception), it removes what it wrote: no half archive is left.
//                   Anything already at the archive's path (a file, a folder, a link, even a dangling one)
//                   makes create() fail: a packing command never replaces an existing file.
//   PackProgress    the progress window of the kit's Interaction, fed with the bytes read so far; the
//                   window appears after about half a second and its cancel button stops the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libraries/kit/interaction.h"
#include "libraries/kit/status.h"

namespace zt::kit {

class NewArchiveFile {
 public:
  NewArchiveFile() = default;
  ~NewArchiveFile();
  NewArchiveFile(const NewArchiveFile &) = delete;
  NewArchiveFile &operator=(const NewArchiveFile &) = delete;

  // Starts the archive at archivePath. False (noted, Fatal) when something exists there
  // (kErrorNotOverwritten), or its folder is missing or not writable (kErrorOutputFolder).
  [[nodiscard]] bool create(const std::string &archivePath, Outcome &outcome);
  // Appends; false (noted once, Fatal, kErrorWrite) on a write error such as a full disk.
  [[nodiscard]] bool write(const void *data, size_t size);
  // Writes over bytes already written (headers whose sizes are known only at the end); false as write().
  [[nodiscard]] bool writeAt(uint64_t offset, const void *data, size_t size);
  // Drops every byte from size on (a member written again in another form); the next write() goes there.
  // False as write().
  [[nodiscard]] bool truncate(uint64_t size);
  // Bytes appended so far: the offset of the next write().
  [[nodiscard]] uint64_t size() const { return m_size; }
  // The descriptor, for writers that hand it to another library; writes through it bypass size().
  [[nodiscard]] int fd() const { return m_fd; }
  // Closes the file and gives it the archive's name. False (noted, Fatal) when closing fails or the name
  // was taken meanwhile; the temporary file is then removed.
  [[nodiscard]] bool commit();
  [[nodiscard]] bool failed() const { return m_failed; }
  [[nodiscard]] const std::string &path() const { return m_path; }

 private:
  bool fail(int code, const std::string &what, int error);
  void removeTemporary();

  Outcome *m_outcome = nullptr;
  std::string m_path;
  std::string m_leaf;
  std::string m_tempName;
  int m_dirFd = -1;
  int m_fd = -1;
  uint64_t m_size = 0;
  bool m_failed = false;
  bool m_committed = false;
};

// Progress over the bytes of all files to be packed. advance() is cheap (the Interaction looks at the clock
// and updates its window at most every 50 ms); call it per member and every few hundred kilobytes.
class PackProgress {
 public:
  PackProgress(Interaction &interaction, Outcome &outcome, uint64_t totalBytes)
      : m_interaction(interaction), m_outcome(outcome), m_total(totalBytes) {}
  // bytes more of member have been read. False once the user has cancelled (noted once, Fatal,
  // kErrorCancelled): stop.
  [[nodiscard]] bool advance(std::string_view member, uint64_t bytes);
  // Gives the window a turn without progress (while waiting for worker threads); false as advance().
  [[nodiscard]] bool poll() { return advance(m_lastMember, 0); }
  [[nodiscard]] uint64_t done() const { return m_done; }

 private:
  Interaction &m_interaction;
  Outcome &m_outcome;
  uint64_t m_total;
  uint64_t m_done = 0;
  std::string m_lastMember;
  bool m_cancelled = false;
};

}  // namespace zt::kit
