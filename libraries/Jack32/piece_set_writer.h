// Writes a set of new files into one folder so that either all of them appear under their final names or
// none does: each is written under a temporary name beside the others, may be patched in place (the
// pieces' headers learn the whole file's CRC-32 only at the end), and all are renamed together at the end.
// The kit's MemberFile writes strictly front to back and one file at a time, which is why this exists
// here; it could move into the kit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libraries/Jack32/copy_with_crc.h"
#include "libraries/kit/interaction.h"
#include "libraries/kit/status.h"

namespace zt::jack {

class PieceSetWriter {
 public:
  PieceSetWriter(kit::Interaction &interaction, kit::Outcome &outcome) : m_interaction(interaction), m_outcome(outcome) {}
  ~PieceSetWriter();  // removes whatever was not committed
  PieceSetWriter(const PieceSetWriter &) = delete;
  PieceSetWriter &operator=(const PieceSetWriter &) = delete;

  // The folder must be a folder that can be written; with create, it (and its parents) are made when
  // missing.
  [[nodiscard]] bool openFolder(const std::string &folder, bool create = false);

  // Asks before anything is written whether existing files of these names may be replaced. False (noted)
  // when one is kept, is a folder, or the user cancelled.
  // keepIsFailure: a No leaves the work undone (pieces of a set), else it only keeps the user's file (a
  // joined file), which is no failure when a person answered, as for any member of an archive.
  [[nodiscard]] bool mayWrite(const std::vector<std::string> &finalNames, bool keepIsFailure = true);

  // Starts the next file; write() appends to it, patch() overwrites bytes already written, close() ends
  // it. One file is open at a time. Each returns false (noted) on an error.
  [[nodiscard]] bool begin(const std::string &finalName, uint32_t mode);
  [[nodiscard]] bool write(const void *data, size_t size);
  // The open file, for copies done by the kernel (appending at its current position); -1 when none.
  [[nodiscard]] int fd() const { return m_fd; }
  // Notes a write error of the open file (after a copy through fd() failed).
  void failWrite(int error);
  // Appends request's bytes to the open file with CopyWithCrc (its destination is set here); *crc gets
  // their CRC-32. False, noted as Fatal, when the copy did not finish: a read error as
  // "<readFailure>: <reason>", a write error as failWrite, a cancel as "cancelled".
  [[nodiscard]] bool copyIn(CopyRequest request, uint32_t *crc, const std::string &readFailure);
  [[nodiscard]] bool close();
  // Overwrites bytes of file `index` (in the order of begin()) at offset.
  [[nodiscard]] bool patch(size_t index, uint64_t offset, const void *data, size_t size);

  // Renames every file onto its final name. On any failure the files already renamed are removed again.
  [[nodiscard]] bool commit();

 private:
  struct Entry {
    std::string temp;
    std::string final;
    uint32_t mode = 0644;
  };
  void fail(const std::string &what, int code);
  void removeAll();

  kit::Interaction &m_interaction;
  kit::Outcome &m_outcome;
  std::string m_folder;
  int m_dirFd = -1;
  int m_fd = -1;
  bool m_replace = false;
  bool m_committed = false;
  std::vector<Entry> m_entries;
  std::vector<std::string> m_renamed;
};

}  // namespace zt::jack
