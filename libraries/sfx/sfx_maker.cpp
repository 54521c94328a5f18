#include "libraries/sfx/sfx_maker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "libraries/codecs/lzh_decode.h"
#include "libraries/kit/command_text.h"
#include "libraries/kit/library_entry.h"
#include "libraries/sfx/cab_read.h"

namespace zt::sfx {
namespace {

namespace kit = zt::kit;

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

// Walks every header: true when the made program will unpack all of it.
bool CheckLzh(const std::string &archive, kit::Outcome &outcome) {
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
    if (dos) {
      outcome.note(kit::Status::Fatal, kit::kErrorUnsupported,
                   "DOS self-extracting programs are not made: this library has no 16-bit LZH decoder");
      return;
    }
    const std::string &archive = command->paths[0];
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
