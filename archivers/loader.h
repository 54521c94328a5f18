// The real ArchiverTable: the ten libraries loaded with dlopen from the program folder.
#pragma once

#include "archivers/archiver_abi.h"
#include "archivers/library_table.h"

#include <array>
#include <memory>
#include <string>

namespace zt {

class LoadedLibraries final : public ArchiverTable {
 public:
  static constexpr int kAbsentFailure = -1;

  // Loads <folder><fileName> for each library of kLibraries ("/opt/zt/bin/" + "Unlha32.so"). A file that is
  // missing, does not load, or lacks any function of its row (three where it has no check) is absent:
  // its version, busy and check calls return 0, and a command returns kAbsentFailure (a failure, never 0,
  // which would read as success).
  explicit LoadedLibraries(const std::string &folder);

  [[nodiscard]] bool loaded(LibraryId id) const { return entry(id).handle != nullptr; }

  // Version as a 16-bit signed number; a version above 32767 reads as negative, so as absent.
  [[nodiscard]] int version(LibraryId id) override;
  [[nodiscard]] int running(LibraryId id) override;
  [[nodiscard]] int check(LibraryId id, const std::string &path, int mode) override;
  [[nodiscard]] int command(LibraryId id, uintptr_t ownerWindow, const std::string &commandLine, char *output,
                            uint32_t outputSize) override;

 private:
  struct DlClose {
    void operator()(void *handle) const;
  };
  struct Entry {
    std::unique_ptr<void, DlClose> handle;
    ZtCommandFn command = nullptr;
    ZtVersionFn version = nullptr;
    ZtRunningFn running = nullptr;
    ZtCheckFn check = nullptr;  // null for the libraries without a check
  };

  [[nodiscard]] const Entry &entry(LibraryId id) const { return m_entries[static_cast<int>(id)]; }
  // 32 bits for the libraries read that way, else the low 16 bits, sign-extended.
  [[nodiscard]] static int Narrow(LibraryId id, int result);

  std::array<Entry, kLibraryCount> m_entries;
};

}  // namespace zt
