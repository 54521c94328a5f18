// The program's view of its ten archiver libraries: which exist, and one place to call them.
// Runs take an ArchiverTable&; the real one is LoadedLibraries (dlopen), tests pass fakes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zt {

// The order is the probe order and the tooltip order.
enum class LibraryId : int { Unlha, UnZip, Zip, Cab, Unrar, Jack, Tar, Unarj, UnGCA, Yz1 };
inline constexpr int kLibraryCount = 10;

struct LibraryInfo {
  LibraryId id;
  std::string_view fileName;  // in the program folder, e.g. "Unlha32.so"
  std::string_view prefix;    // function name prefix, e.g. "Unlha" -> UnlhaGetVersion
  std::string_view busyName;  // for the busy message, e.g. "UnLha"
  bool hasCheck;              // exports <prefix>CheckArchive and the program calls it
  bool wideResults;           // command and busy results are read over 32 bits, else the low 16 bits
};

inline constexpr std::array<LibraryInfo, kLibraryCount> kLibraries{{
    {LibraryId::Unlha, "Unlha32.so", "Unlha", "UnLha", true, true},
    {LibraryId::UnZip, "UnZip32.so", "UnZip", "UnZip", true, false},
    {LibraryId::Zip, "Zip32j.so", "Zip", "Zip32j", false, false},
    {LibraryId::Cab, "Cab32.so", "Cab", "Cab32", true, false},
    {LibraryId::Unrar, "UnRar32.so", "Unrar", "UnRar", true, false},
    {LibraryId::Jack, "Jack32.so", "Jack", "Jack", false, false},
    {LibraryId::Tar, "Tar32.so", "Tar", "Tar32", true, false},
    {LibraryId::Unarj, "UnArj32j.so", "Unarj", "UnArj32", true, true},
    {LibraryId::UnGCA, "UnGCA32.so", "UnGCA", "UnGCA32", false, false},
    {LibraryId::Yz1, "Yz1.so", "Yz1", "Yz1", true, false},
}};

[[nodiscard]] constexpr const LibraryInfo &libraryInfo(LibraryId id) { return kLibraries[static_cast<int>(id)]; }

// Set once at start-up, only read afterwards; a library whose flag is false is never called.
struct LibraryAvailability {
  std::array<bool, kLibraryCount> flags{};
  [[nodiscard]] bool has(LibraryId id) const { return flags[static_cast<int>(id)]; }
  void set(LibraryId id, bool on) { flags[static_cast<int>(id)] = on; }
};

// Calls into the libraries. Results come back already narrowed as the program reads them
// (32 bits for Unlha/Unarj, the low 16 bits sign-extended for the others), so callers test != 0 / == -1.
class ArchiverTable {
 public:
  virtual ~ArchiverTable() = default;
  // Version in hundredths; 0 when the library or its function is missing or the call failed.
  [[nodiscard]] virtual int version(LibraryId id) = 0;
  [[nodiscard]] virtual int running(LibraryId id) = 0;
  [[nodiscard]] virtual int check(LibraryId id, const std::string &path, int mode) = 0;
  [[nodiscard]] virtual int command(LibraryId id, uintptr_t ownerWindow, const std::string &commandLine,
                                    char *output, uint32_t outputSize) = 0;
};

}  // namespace zt
