#include "libraries/sfx/sfx_maker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "libraries/codecs/cp932_names.h"
#include "libraries/codecs/lzh_decode.h"
#include "libraries/kit/command_text.h"
#include "libraries/kit/library_entry.h"
#include "libraries/sfx/cab_read.h"

namespace zt::sfx {
namespace {

namespace kit = zt::kit;
namespace codecs = zt::codecs;

constexpr char kFormMark[] = "ZTSFXCFG";
constexpr size_t kFormMarkSize = 8;

struct FileCloser {
  void operator()(std::FILE *f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

long ReadStdio(void *ctx, void *buf, size_t n) {
  auto *f = static_cast<std::FILE *>(ctx);
  size_t got = std::fread(buf, 1, n, f);
  if (got == 0 && std::ferror(f)) return -1;
  return static_cast<long>(got);
}

int PreadAt(void *ctx, uint64_t offset, void *buf, size_t n) {
  int fd = *static_cast<int *>(ctx);
  auto *p = static_cast<unsigned char *>(buf);
  while (n > 0) {
    ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got <= 0) return -1;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return 0;
}

bool IsRegular(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What a member's header asks of the program beyond its method: empty when the program unpacks it,
// otherwise why not.
using MemberCheck = std::string (*)(const lzh_entry &entry, std::set<std::string> &seen);

// Walks every header: true when the made program will unpack all of it.
bool CheckLzh(const std::string &archive, kit::Outcome &outcome, MemberCheck check = nullptr) {
  if (!IsRegular(archive)) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, archive + ": no such archive");
    return false;
  }
  File f(std::fopen(archive.c_str(), "rb"));
  if (!f) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, archive + ": cannot be read");
    return false;
  }
  lzh_input in{ReadStdio, f.get()};
  auto entry = std::make_unique<lzh_entry>();
  std::set<std::string> seen;
  size_t members = 0;
  for (;;) {
    int rc = lzh_read_header(&in, entry.get());
    if (rc == LZH_END) break;
    if (rc != LZH_OK) {
      outcome.note(kit::Status::Fatal, rc == LZH_ERR_UNSUPPORTED ? kit::kErrorUnsupported : kit::kErrorArchive,
                   archive + ": " + lzh_status_text(rc) + " after " + std::to_string(members) + " members");
      return false;
    }
    if (!lzh_method_supported(entry.get())) {
      outcome.note(kit::Status::Fatal, kit::kErrorUnsupported,
                   archive + ": method " + entry->method + " is not one the self-extracting program unpacks");
      return false;
    }
    if (check) {
      std::string problem = check(*entry, seen);
      if (!problem.empty()) {
        outcome.note(kit::Status::Fatal, kit::kErrorUnsupported, archive + ": " + problem);
        return false;
      }
    }
    if (lzh_skip(&in, entry->packed) != LZH_OK) {
      outcome.note(kit::Status::Fatal, kit::kErrorArchive, archive + ": the archive ends inside a member");
      return false;
    }
    ++members;
  }
  if (members == 0) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, archive + ": not an LZH archive, or an empty one");
    return false;
  }
  return true;
}

constexpr size_t kDosPathMax = 64;  // DOS's own limit for a path below a drive's root

bool IsCp932Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsCp932Trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// One part of a DOS path: 1-8 bytes, optionally a dot and 1-3 bytes; code page 932 characters whole; no
// character DOS refuses in a name; not a device. Empty when it is one; otherwise why not.
std::string DosPartProblem(std::string_view part) {
  size_t base = 0, ext = 0;
  bool dot = false;
  for (size_t i = 0; i < part.size(); ++i) {
    auto c = static_cast<unsigned char>(part[i]);
    size_t width = 1;
    if (IsCp932Lead(c)) {
      if (i + 1 >= part.size() || !IsCp932Trail(static_cast<unsigned char>(part[i + 1])))
        return "a broken code page 932 character";
      width = 2;
      ++i;
    } else if (c == '.') {
      if (dot || base == 0) return "a dot DOS cannot hold";
      dot = true;
      continue;
    } else if (c < 0x21 || c == 0x7F || (c >= 0x80 && (c < 0xA1 || c > 0xDF)) ||
               std::string_view("\"*+,/:;<=>?[]|").find(static_cast<char>(c)) != std::string_view::npos) {
      return "a character DOS cannot hold in a name";
    }
    (dot ? ext : base) += width;
  }
  if (base == 0 || base > 8 || ext > 3 || (dot && ext == 0)) return "not an 8.3 name";
  std::string device;
  for (size_t i = 0; i < base; ++i) device += static_cast<char>(std::toupper(static_cast<unsigned char>(part[i])));
  static const std::set<std::string> kDevices = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2", "COM3",
                                                 "COM4", "COM5", "COM6", "COM7", "COM8",   "COM9", "LPT1", "LPT2",
                                                 "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8", "LPT9"};
  if (kDevices.count(device)) return "a DOS device name";
  return {};
}

// The DOS program takes names as stored (it has no Unicode), splits them at '\', '/' and 0xFF outside
// code page 932 characters, and upper-cases ASCII letters as DOS does: every member must come out as a
// path of 8.3 parts below the folder, distinct from the others, so that the program never meets a name it
// would have to change or refuse.
std::string DosMemberProblem(const lzh_entry &entry, std::set<std::string> &seen) {
  std::string path(reinterpret_cast<const char *>(entry.dir), entry.dir_len);
  if (!path.empty() && entry.name_len > 0) path += '/';
  path.append(reinterpret_cast<const char *>(entry.name), entry.name_len);
  std::string shown = "member \"" + path + "\": ";
  if (entry.has_unix_mode && (entry.unix_mode & 0xF000) == 0xA000) return shown + "a link, which DOS cannot hold";
  if (entry.original > 0xFFFFFFFFu || entry.packed > 0xFFFFFFFFu) return shown + "4 GiB or more";
  if (!codecs::IsAscii(path) && codecs::IsValidUtf8(path))
    return shown + "a UTF-8 name; DOS names are code page 932";
  std::string key;
  size_t start = 0;
  bool any = false;
  for (size_t i = 0; i <= path.size(); ++i) {
    auto c = i < path.size() ? static_cast<unsigned char>(path[i]) : 0;
    if (i < path.size() && IsCp932Lead(c)) {
      ++i;
      continue;
    }
    if (i < path.size() && c != '\\' && c != '/' && c != 0xFF) continue;
    std::string_view part(path.data() + start, i - start);
    if (part.empty()) {
      if (!any && i < path.size()) return shown + "an absolute name";
    } else {
      std::string problem = DosPartProblem(part);
      if (!problem.empty()) return shown + problem;
      if (any) key += '\\';
      key += part;
      any = true;
    }
    start = i + 1;
  }
  if (!any) return shown + "an empty name";
  if (key.size() > kDosPathMax) return shown + "longer than DOS's 64-byte paths";
  for (size_t i = 0; i < key.size(); ++i) {
    auto c = static_cast<unsigned char>(key[i]);
    if (IsCp932Lead(c)) ++i;
    else if (c >= 'a' && c <= 'z') key[i] = static_cast<char>(c - 0x20);
  }
  if (!seen.insert(key).second) return shown + "the same DOS name as another member";
  return {};
}

bool CheckCab(const std::string &cabinet, kit::Outcome &outcome) {
  if (!IsRegular(cabinet)) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, cabinet + ": no such cabinet");
    return false;
  }
  int fd = ::open(cabinet.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, cabinet + ": cannot be read");
    return false;
  }
  cab_reader *reader = nullptr;
  int rc = cab_open(PreadAt, &fd, &reader);
  bool ok = rc == CAB_OK;
  if (!ok) {
    outcome.note(kit::Status::Fatal, rc == CAB_ERR_UNSUPPORTED ? kit::kErrorUnsupported : kit::kErrorArchive,
                 cabinet + ": " + cab_status_text(rc));
  } else if (cab_file_count(reader) == 0) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, cabinet + ": the cabinet holds no file");
    ok = false;
  } else {
    for (size_t i = 0; i < cab_file_count(reader) && ok; ++i) {
      if (!cab_file_supported(reader, i)) {
        outcome.note(kit::Status::Fatal, kit::kErrorUnsupported,
                     cabinet + ": LZX or Quantum data, which the self-extracting program does not unpack");
        ok = false;
      }
    }
  }
  cab_close(reader);
  ::close(fd);
  return ok;
}

bool RenameNoReplace(const std::string &from, const std::string &to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // file systems without RENAME_NOREPLACE: a hard link refuses an existing name the same way
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string FolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const void *data, size_t n) {
  auto *p = static_cast<const unsigned char *>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

std::string ProgramPathFor(std::string_view archive) {
  size_t slash = archive.rfind('/');
  size_t dot = archive.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1))
    archive = archive.substr(0, dot);
  return std::string(archive) + ".exe";
}

std::string StubWithForm(std::span<const unsigned char> stub, Form form) {
  std::string bytes(reinterpret_cast<const char *>(stub.data()), stub.size());
  size_t at = bytes.find(std::string_view(kFormMark, kFormMarkSize));
  if (at == std::string::npos || bytes.find(std::string_view(kFormMark, kFormMarkSize), at + 1) != std::string::npos ||
      at + kFormMarkSize + 4 > bytes.size())
    return {};
  uint32_t value = static_cast<uint32_t>(form);
  for (int i = 0; i < 4; ++i) bytes[at + kFormMarkSize + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

void WriteProgram(std::span<const unsigned char> stub, Form form, const std::string &archive,
                  const std::string &program, kit::Interaction &interaction, kit::Outcome &outcome) {
  std::string head = StubWithForm(stub, form);
  if (head.empty()) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, "the self-extracting program was not built right");
    return;
  }
  WriteHeadAndArchive(head, archive, program, interaction, outcome);
}

void WriteHeadAndArchive(const std::string &head, const std::string &archive, const std::string &program,
                         kit::Interaction &interaction, kit::Outcome &outcome) {
  bool replace = false;
  struct stat st {};
  if (::lstat(program.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      outcome.note(kit::Status::Fatal, kit::kErrorNotOverwritten, program + ": exists and is not a file; kept");
      return;
    }
    kit::OverwriteAnswer answer = interaction.askOverwrite(program);
    if (answer == kit::OverwriteAnswer::Cancel) {
      outcome.note(kit::Status::Fatal, kit::kErrorCancelled, "cancelled");
      return;
    }
    if (answer == kit::OverwriteAnswer::No) {
      outcome.note(kit::Status::Fatal, kit::kErrorNotOverwritten, program + ": exists; kept");
      return;
    }
    replace = true;
  }
  File in(std::fopen(archive.c_str(), "rb"));
  if (!in) {
    outcome.note(kit::Status::Fatal, kit::kErrorArchive, archive + ": cannot be read");
    return;
  }
  std::string temp = FolderOf(program) + "/.zt-sfx-XXXXXX.tmp";
  int fd = ::mkstemps(temp.data(), 4);
  if (fd < 0) {
    outcome.note(kit::Status::Fatal, kit::kErrorOutputFolder, FolderOf(program) + ": cannot write there");
    return;
  }
  ::fchmod(fd, 0644);
  struct stat ast {};
  uint64_t total = ::fstat(fileno(in.get()), &ast) == 0 ? static_cast<uint64_t>(ast.st_size) : 0;
  bool ok = WriteAll(fd, head.data(), head.size());
  std::vector<char> buf(1 << 20);
  uint64_t done = 0;
  bool cancelled = false;
  std::string name = NameOf(program);
  while (ok) {
    size_t got = std::fread(buf.data(), 1, buf.size(), in.get());
    if (got == 0) {
      ok = !std::ferror(in.get());
      break;
    }
    ok = WriteAll(fd, buf.data(), got);
    done += got;
    if (ok && !interaction.progress(name, done, total)) {
      cancelled = true;
      ok = false;
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = replace ? std::rename(temp.c_str(), program.c_str()) == 0 : RenameNoReplace(temp, program);
  if (ok) return;
  int error = errno;
  ::unlink(temp.c_str());
  if (cancelled) outcome.note(kit::Status::Fatal, kit::kErrorCancelled, "cancelled");
  else if (error == EEXIST) outcome.note(kit::Status::Fatal, kit::kErrorNotOverwritten, program + ": appeared meanwhile; kept");
  else outcome.note(kit::Status::Fatal, kit::kErrorWrite, program + ": cannot be written: " + std::strerror(error));
}

bool IsLzhSelfExtractCommand(const char *commandLine) noexcept {
  if (!commandLine) return false;
  try {
    auto command = kit::ParseCommandText(commandLine);
    return command && command->command == "s";
  } catch (...) {
    return false;  // the library's own frame reports what it cannot parse
  }
}

int RunLzhSelfExtract(kit::BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                      uint32_t outputSize) noexcept {
  return kit::RunCommand(busy, output, outputSize, [&](kit::Outcome &outcome) {
    auto command = kit::ParseCommandOrNote(commandLine, outcome);
    if (!command) return;
    bool gw = false, gw3 = false, jw = false, jw3 = false, x1 = false, other = false;
    for (const std::string &s : command->switches) {
      if (s == "-x1") x1 = true;
      else if (s == "-gw") gw = true;
      else if (s == "-gw3") gw3 = true;
      else if (s == "-jw") jw = true;
      else if (s == "-jw3") jw3 = true;
      else other = true;
    }
    int forms = gw + gw3 + jw + jw3;
    size_t paths = command->paths.size();
    bool dos = forms == 0 && paths == 2;
    if (command->command != "s" || !x1 || other || forms > 1 || (forms == 1 && paths != 1) || (forms == 0 && !dos) ||
        command->paths[0].empty()) {
      outcome.note(kit::Status::Fatal, kit::kErrorCommand,
                   "unsupported command: expected s -x1 \"archive\" followed by -gw, -gw3, -jw, -jw3 or \"folder\"");
      return;
    }
    if (jw || jw3) {
      outcome.note(kit::Status::Fatal, kit::kErrorUnsupported,
                   "Windows 3.1 self-extracting programs (-jw, -jw3) are not made: nothing here can build or run a "
                   "16-bit Windows program to test one, and an untested program is not offered");
      return;
    }
    const std::string &archive = command->paths[0];
    if (dos) {
      // the program goes into the folder given, under the archive's name
      std::string folder = command->paths[1];
      struct stat st {};
      if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        outcome.note(kit::Status::Fatal, kit::kErrorOutputFolder, folder + ": no such folder");
        return;
      }
      if (!CheckLzh(archive, outcome, DosMemberProblem)) return;
      if (folder.back() != '/') folder += '/';
      auto interaction = kit::MakeInteraction(ownerWindow, archive, "UnLha");
      auto stub = DosStub();
      WriteHeadAndArchive(std::string(reinterpret_cast<const char *>(stub.data()), stub.size()), archive,
                          folder + NameOf(ProgramPathFor(archive)), *interaction, outcome);
      return;
    }
    if (!CheckLzh(archive, outcome)) return;
    auto interaction = kit::MakeInteraction(ownerWindow, archive, "UnLha");
    WriteProgram(LzhStub(), gw3 ? Form::FolderBeside : Form::AskFolder, archive, ProgramPathFor(archive), *interaction,
                 outcome);
  });
}

bool IsCabSelfExtractCommand(const char *commandLine) noexcept {
  if (!commandLine) return false;
  try {
    auto command = kit::ParseCommandText(commandLine);
    return command && command->command.empty() && command->hasSwitch("-f");
  } catch (...) {
    return false;
  }
}

int RunCabSelfExtract(kit::BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                      uint32_t outputSize) noexcept {
  return kit::RunCommand(busy, output, outputSize, [&](kit::Outcome &outcome) {
    auto command = kit::ParseCommandOrNote(commandLine, outcome);
    if (!command) return;
    if (!command->command.empty() || command->switches.size() != 2 || !command->hasSwitch("-f") ||
        !command->hasSwitch("-w") || command->paths.size() != 1 || command->paths[0].empty()) {
      outcome.note(kit::Status::Fatal, kit::kErrorCommand, "unsupported command: expected -f -w \"cabinet\"");
      return;
    }
    const std::string &cabinet = command->paths[0];
    if (!CheckCab(cabinet, outcome)) return;
    auto interaction = kit::MakeInteraction(ownerWindow, cabinet, "Cab32");
    WriteProgram(CabStub(), Form::AskFolder, cabinet, ProgramPathFor(cabinet), *interaction, outcome);
  });
}

}  // namespace zt::sfx
