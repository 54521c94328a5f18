#include "tests/sfx/sfx_test_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>

#include "libraries/codecs/lzh_decode.h"
#include "libraries/codecs/lzh_header.h"
#include "tests/codecs/test_support.h"

namespace zt::test {


std::string StoredLzh(const std::vector<std::pair<std::string, std::string>> &members, const char *method) {
  std::string out;
  for (const auto &[name, data] : members) {
    std::string h;
    h += method;
    Put32(h, static_cast<uint32_t>(data.size()));
    Put32(h, static_cast<uint32_t>(data.size()));
    Put32(h, 0x5A8F6000);  // 2025-04-15 12:00:00, MS-DOS
    h += '\x20';           // attributes
    h += '\0';             // level 0
    h += static_cast<char>(name.size());
    h += name;
    Put16(h, lzh_crc16(0, data.data(), data.size()));
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    out += static_cast<char>(h.size());
    out += static_cast<char>(sum & 0xFF);
    out += h;
    out += data;
  }
  out += '\0';
  return out;
}

std::string Level2Member(const std::string &name, const std::string &data, const char *method,
                         std::optional<uint16_t> mode) {
  zt::codecs::LzhHeader h;
  h.method = method;
  h.compressedSize = h.originalSize = data.size();
  h.unixTime = 1700000000;
  h.dataCrc = lzh_crc16(0, data.data(), data.size());
  h.file = name;
  h.unixMode = mode;
  auto bytes = zt::codecs::LzhEncodeHeader(h);
  return bytes ? std::string(bytes->begin(), bytes->end()) + data : std::string();
}

namespace {
uint32_t CabChecksum(const std::string &bytes, uint32_t sum) {
  size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4)
    sum ^= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 3])) << 24;
  uint32_t tail = 0;
  for (; i < bytes.size(); ++i) tail = (tail << 8) | static_cast<unsigned char>(bytes[i]);
  return sum ^ tail;
}
}  // namespace

std::string StoredCab(const std::vector<CabMember> &members) {
  std::string data, files;
  for (const CabMember &m : members) {
    Put32(files, static_cast<uint32_t>(m.data.size()));
    Put32(files, static_cast<uint32_t>(data.size()));
    Put16(files, 0);       // folder 0
    Put16(files, 0x5A8F);  // 2025-04-15
    Put16(files, 0x6000);  // 12:00:00
    Put16(files, m.attributes);
    files += m.rawName;
    files += '\0';
    data += m.data;
  }
  std::string blocks;
  uint16_t count = 0;
  for (size_t at = 0; at < data.size(); at += 32768, ++count) {
    std::string chunk = data.substr(at, 32768);
    std::string sizes;
    Put16(sizes, static_cast<uint16_t>(chunk.size()));
    Put16(sizes, static_cast<uint16_t>(chunk.size()));
    Put32(blocks, CabChecksum(sizes, CabChecksum(chunk, 0)));
    blocks += sizes + chunk;
  }
  const uint32_t filesAt = 36 + 8, dataAt = filesAt + static_cast<uint32_t>(files.size());
  std::string cab = "MSCF";
  Put32(cab, 0);
  Put32(cab, dataAt + static_cast<uint32_t>(blocks.size()));
  Put32(cab, 0);
  Put32(cab, filesAt);
  Put32(cab, 0);
  cab += '\x03';
  cab += '\x01';
  Put16(cab, 1);
  Put16(cab, static_cast<uint16_t>(members.size()));
  Put16(cab, 0);  // flags
  Put16(cab, 0x1234);
  Put16(cab, 0);
  Put32(cab, dataAt);
  Put16(cab, count);
  Put16(cab, 0);  // stored
  return cab + files + blocks;
}

std::map<std::string, std::string> SampleTree(const fs::path &root) {
  std::map<std::string, std::string> tree = {
      {"words.txt", Words(700000, 11)},
      {"bin/random.dat", RandomBytes(120000, 12)},
      {"bin/zeros", std::string(200000, '\0')},
      {"bin/empty", ""},
      {"日本語/表計算.txt", "表 has 0x5C as its second byte in code page 932\n"},
      {"日本語/テスト ファイル.txt", Words(5000, 13)},
  };
  for (const auto &[name, bytes] : tree) WriteFile(root / name, bytes);
  return tree;
}

const LibraryFunctions &Library(const std::string &file, const std::string &prefix) {
  static std::map<std::string, LibraryFunctions> loaded;
  auto it = loaded.find(file);
  if (it == loaded.end()) it = loaded.emplace(file, LoadLibraryFunctions(std::string(ZT_PROGRAM_DIR) + "/" + file, prefix)).first;
  return it->second;
}

std::string Q(const std::string &path) { return "\"" + path + "\""; }

std::map<std::string, std::string> Files(const fs::path &root) { return Tree(root); }

int Leftovers(const fs::path &root) {
  int n = 0;
  if (!fs::exists(root)) return 0;
  for (const auto &e : fs::recursive_directory_iterator(root)) {
    std::string name = e.path().filename().string();
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));  // DOS writes ~ZTSFX
    if (name.rfind(".zt-", 0) == 0 || name.rfind("~ztsfx", 0) == 0) ++n;
  }
  return n;
}

std::string WinePath(const fs::path &path) {
  std::string p = fs::absolute(path).string();
  for (char &c : p)
    if (c == '/') c = '\\';
  return "Z:" + p;
}

std::string WineMissing() {
  if (!Have("wine")) return "wine is not installed";
  if (!std::getenv("WINEPREFIX")) return "WINEPREFIX is not set: run through ctest, whose fixture makes the prefix";
  return {};
}

int RunUnderWine(const fs::path &program, const std::vector<std::string> &arguments, std::string *stderrText) {
  // The program's standard error goes to a file, not a pipe: a wineserver that wine starts inherits the
  // descriptors and would hold a pipe open for as long as it lives.
  char errName[] = "/tmp/zt-sfx-stderr-XXXXXX";
  int fd = mkstemp(errName);
  if (fd < 0) return -1;
  close(fd);
  std::string command = "wine '" + program.string() + "'";
  for (const std::string &a : arguments) command += " '" + a + "'";
  command += " </dev/null >/dev/null 2>'" + std::string(errName) + "'";
  int status = std::system(command.c_str());
  if (stderrText) *stderrText = ReadFile(errName);
  unlink(errName);
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

VirtualDisplay::VirtualDisplay() {
  char logName[] = "/tmp/zt-xvfb-XXXXXX";
  int log = mkstemp(logName);
  if (log < 0) return;
  m_log = logName;
  int fds[2];
  if (pipe(fds) != 0) {
    close(log);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(log, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  close(log);
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  m_pid = pid;
  // Xvfb writes the number and then a newline, and gives up as soon as a write fails: the pipe stays open
  // until the whole line is in, and after, so that no write of it ever meets a closed pipe.
  m_numberPipe = fds[0];
  fcntl(m_numberPipe, F_SETFD, FD_CLOEXEC);  // not handed on to the programs the test starts
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{m_numberPipe, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    ssize_t n = read(m_numberPipe, buf, sizeof buf);
    if (n <= 0) break;  // Xvfb ended (or closed the pipe) before it was ready
    number.append(buf, static_cast<size_t>(n));
  }
  if (number.find('\n') != std::string::npos) m_name = ":" + std::to_string(std::atoi(number.c_str()));
}

VirtualDisplay::~VirtualDisplay() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_numberPipe >= 0) close(m_numberPipe);
  if (!m_log.empty()) unlink(m_log.c_str());
}

std::string VirtualDisplay::messages() const { return m_log.empty() ? std::string() : ReadFile(m_log); }

namespace {
// The id of a visible window whose name holds text, or "".
std::string VisibleWindow(const std::string &display, const std::string &text) {
  std::string command = "DISPLAY=" + display + " xdotool search --onlyvisible --name '" + text + "' 2>/dev/null";
  std::FILE *p = popen(command.c_str(), "r");
  if (!p) return {};
  char buf[64] = {0};
  std::string id = std::fgets(buf, sizeof buf, p) ? std::string(buf) : std::string();
  pclose(p);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}
}  // namespace

int RunWindowedUnderWine(const fs::path &program, const std::string &display, int timeoutSeconds) {
  // wine's messages go to a file (a pipe would be held open by the wineserver it starts), shown when the
  // program did not do what the caller waits for: they say why (no display, no desktop, a crash).
  char errName[] = "/tmp/zt-sfx-wine-XXXXXX";
  int err = mkstemp(errName);
  if (err < 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(err, 2);
    execlp("wine", "wine", program.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(err);
  auto finish = [&](int rc) {
    if (rc < 0)
      std::fprintf(stderr, "%s on %s %s; wine said:\n%s\n", program.filename().c_str(), display.c_str(),
                   rc == -2 ? "ended without showing a window" : "did not end in time", ReadFile(errName).c_str());
    unlink(errName);
    return rc;
  };
  if (pid < 0) return finish(-1);
  // every window of the program carries its name and "自己解凍" in its title
  std::string title = program.stem().string() + " - ";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool shown = false;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return finish(!shown ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::string id = VisibleWindow(display, title);
    if (!id.empty()) {
      shown = true;
      std::system(("DISPLAY=" + display + " xdotool windowfocus --sync " + id + " key Return >/dev/null 2>&1").c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return finish(shown ? -1 : -2);
}

}  // namespace zt::test
