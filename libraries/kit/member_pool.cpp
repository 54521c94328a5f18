#include "libraries/kit/member_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zt::kit {
namespace {

constexpr unsigned kMaxThreads = 16;
constexpr size_t kSlotsPerThread = 4;
constexpr size_t kWakeFor = 4;
constexpr size_t kMaxCachedFolders = 512;
constexpr auto kProgressEvery = std::chrono::milliseconds(20);
constexpr uint64_t kSerialProgressStep = 1 << 20;
// What the members given and not yet through their turn may hold in memory (data read ahead of its writing).
constexpr uint64_t kHeldBudget = 16ull << 20;

struct DirFd {
  explicit DirFd(int f) : fd(f) {}
  ~DirFd() {
    if (fd >= 0) close(fd);
  }
  DirFd(const DirFd &) = delete;
  DirFd &operator=(const DirFd &) = delete;
  int fd;
};

std::string ParentOf(const std::string &relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string LeafOf(const std::string &relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// The output folder's folders by their relative path, opened once for all members and all threads, never
// through a link. A folder that cannot be reached is not cached: the member goes the one-at-a-time way.
class FolderCache {
 public:
  FolderCache(int rootFd, mode_t umask) : m_root(std::make_shared<DirFd>(rootFd)), m_umask(umask) {}

  std::shared_ptr<DirFd> get(const std::string &relative, bool create) {
    if (relative.empty()) return m_root;
    {
      std::lock_guard lock(m_mu);
      auto it = m_folders.find(relative);
      if (it != m_folders.end()) return it->second;
    }
    std::shared_ptr<DirFd> parent = get(ParentOf(relative), create);
    if (!parent) return nullptr;
    const std::string leaf = LeafOf(relative);
    int fd = openat(parent->fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (mkdirat(parent->fd, leaf.c_str(), (0777 & ~m_umask) | 0700) != 0 && errno != EEXIST) return nullptr;
      fd = openat(parent->fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return nullptr;
    auto dir = std::make_shared<DirFd>(fd);
    std::lock_guard lock(m_mu);
    if (m_folders.size() >= kMaxCachedFolders) m_folders.clear();  // descriptors in use stay open
    return m_folders.emplace(relative, std::move(dir)).first->second;
  }

 private:
  std::mutex m_mu;
  std::shared_ptr<DirFd> m_root;
  std::unordered_map<std::string, std::shared_ptr<DirFd>> m_folders;
  mode_t m_umask;
};

mode_t CurrentUmask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

// A fresh temporary name in dirFd, hidden from file managers by its leading '.'.
int CreateTemp(int dirFd, std::string &name) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ".zt-%012llx.tmp", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    int fd = openat(dirFd, buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      name = buf;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Never replaces a name (the worker found none; one that appeared since is not ours to replace).
bool RenameNoReplace(int dirFd, const std::string &from, const std::string &to) {
  if (renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return false;
  unlinkat(dirFd, from.c_str(), 0);
  return true;
}

bool WriteAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Permissions and times as OutputFolder gives them, then the descriptor closed. False (errno set) when
// closing fails.
bool SettleAndClose(int fd, const MemberInfo &info, mode_t umaskBits) {
  const mode_t mode = info.hasMode ? (info.mode & 0777) : 0666;
  (void)fchmod(fd, (mode & ~umaskBits) | 0400);
  if (info.mtime) {
    timespec times[2] = {info.atime ? *info.atime : *info.mtime, *info.mtime};
    (void)futimens(fd, times);
  }
  return close(fd) == 0;
}

struct Slot {
  bool isFile = true;
  PoolFile file;             // for a file; file.info is the member (an entry's too)
  std::function<void()> action;  // what a slot that is no file does at its turn
  bool named = true;             // it writes under a name (else only says something at its turn)
  std::optional<std::string> relative;
  std::vector<std::string> keys;  // conflict keys it holds: [0] its own name, then its folders
  bool holdsFolderName = false;   // its own name is a folder (a directory entry)
  // Filled by the worker, read by the calling thread once done is set.
  std::atomic<bool> done{false};
  bool prepared = false;  // the worker made its temporary file; else it goes the one-at-a-time way
  // The worker put the file under its final name already (nothing was there): at the member's turn it only
  // counts as placed, and a call that stops before that turn removes it again, so that what is left is what
  // one member after another would have left.
  bool placed = false;
  int renameError = 0;
  std::shared_ptr<DirFd> dir;
  std::string parentRelative, leaf, temp;
  DecodeEnd end = DecodeEnd::Whole;
  std::string why;
  int error = 0;
};

}  // namespace

unsigned DefaultPoolThreads() { return std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency())); }

struct MemberPool::State {
  OutputFolder &out;
  Interaction &interaction;
  Outcome &outcome;
  uint64_t total;
  bool defer;
  mode_t umaskBits = CurrentUmask();
  std::unique_ptr<FolderCache> cache;
  size_t maxSlots = 0;

  std::mutex mu;
  std::condition_variable work, finished;
  std::deque<std::shared_ptr<Slot>> ready;  // for the workers
  std::vector<std::thread> threads;
  bool quit = false;
  int idle = 0;              // workers waiting for a member
  std::atomic<bool> callerWaits{false};  // the calling thread waits for a member's turn
  std::atomic<bool> stop{false};

  // The calling thread's own.
  std::deque<std::shared_ptr<Slot>> slots;  // given, not yet through their turn, in member order
  struct Uses {
    int files = 0;    // in-flight members whose own name this is (a file, a link)
    int folders = 0;  // in-flight members that need it as a folder
  };
  std::unordered_map<std::string, Uses> uses;
  // Names waiting under temporary names in the output folder: a later member of such a name goes the
  // one-at-a-time way, where OutputFolder asks about it.
  std::unordered_set<std::string> deferredNames;
  uint64_t held = 0;  // bytes the given members hold in memory
  std::string lastName;
  uint64_t lastPosition = 0;
  std::chrono::steady_clock::time_point lastProgress{};

  State(OutputFolder &o, Interaction &i, Outcome &oc, uint64_t t, bool d)
      : out(o), interaction(i), outcome(oc), total(t), defer(d) {}

  void worker() {
    for (;;) {
      std::shared_ptr<Slot> slot;
      {
        std::unique_lock lock(mu);
        ++idle;
        work.wait(lock, [&] { return quit || !ready.empty(); });
        --idle;
        if (quit) return;
        slot = std::move(ready.front());
        ready.pop_front();
      }
      if (!stop) run(*slot);
      slot->done.store(true);
      // Small members finish by the thousand: wake the calling thread only when it waits for one.
      if (callerWaits.load()) {
        std::lock_guard lock(mu);
        finished.notify_all();
      }
    }
  }

  // The plain case: folders reachable, nothing under the name; the data into a temporary file beside it.
  void run(Slot &s) {
    s.parentRelative = ParentOf(*s.relative);
    s.leaf = LeafOf(*s.relative);
    s.dir = cache->get(s.parentRelative, true);
    if (!s.dir) return;
    struct stat st {};
    if (fstatat(s.dir->fd, s.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return;
    const int fd = CreateTemp(s.dir->fd, s.temp);
    if (fd < 0) return;
    s.prepared = true;
    auto sink = [&](const void *data, size_t size) {
      if (stop) return false;
      if (WriteAll(fd, data, size)) return true;
      s.error = errno;
      return false;
    };
    s.end = s.file.decode(sink, s.why);
    if (s.end == DecodeEnd::Whole && s.error == 0) {
      if (SettleAndClose(fd, s.file.info, umaskBits)) {
        if (defer || stop) return;
        if (RenameNoReplace(s.dir->fd, s.temp, s.leaf)) {
          s.placed = true;
          s.temp.clear();
        } else {
          s.renameError = errno;
        }
        return;
      }
      s.error = errno;
      s.end = DecodeEnd::OutputFailed;
    } else {
      close(fd);
      if (s.error != 0) s.end = DecodeEnd::OutputFailed;
    }
    unlinkat(s.dir->fd, s.temp.c_str(), 0);
    s.temp.clear();
  }

  // --- names that in-flight members depend on ---

  void keysOf(Slot &s) {
    if (!s.named) return;
    s.relative = out.relativeFor(s.file.info.name);
    if (!s.relative) return;
    s.keys.push_back(*s.relative);
    s.holdsFolderName = s.file.info.kind == MemberKind::Directory;
    for (size_t slash = s.relative->find('/'); slash != std::string::npos; slash = s.relative->find('/', slash + 1))
      s.keys.push_back(s.relative->substr(0, slash));
  }

  bool conflicts(const Slot &s) const {
    for (size_t i = 0; i < s.keys.size(); ++i) {
      auto it = uses.find(s.keys[i]);
      if (it == uses.end()) continue;
      const bool asFolder = i > 0 || s.holdsFolderName;
      if (it->second.files > 0 || (!asFolder && it->second.folders > 0)) return true;
    }
    return false;
  }

  void hold(const Slot &s, int by) {
    for (size_t i = 0; i < s.keys.size(); ++i) {
      Uses &u = uses[s.keys[i]];
      (i > 0 || s.holdsFolderName ? u.folders : u.files) += by;
      if (by < 0 && u.files == 0 && u.folders == 0) uses.erase(s.keys[i]);
    }
  }

  // --- turns, on the calling thread ---

  bool callProgress(const std::string &name, uint64_t position) {
    lastName = name;
    lastPosition = std::max(lastPosition, position);
    lastProgress = std::chrono::steady_clock::now();
    if (outcome.stopped()) return false;
    if (!interaction.progress(name, lastPosition, total)) {
      outcome.note(Status::Fatal, kErrorCancelled, "cancelled");
      stop = true;
      return false;
    }
    return true;
  }

  // Takes the turns of every finished member at the front; with wait, waits (keeping the progress window
  // alive) until until() holds.
  void pump(const std::function<bool()> &until) {
    for (;;) {
      while (!slots.empty()) {
        std::shared_ptr<Slot> s = slots.front();
        if (s->isFile && !s->done.load()) break;
        slots.pop_front();
        hold(*s, -1);
        takeTurn(*s);
      }
      if (until()) return;
      std::unique_lock lock(mu);
      if (!ready.empty() && idle > 0) work.notify_all();
      callerWaits.store(true);
      finished.wait_for(lock, kProgressEvery, [&] { return !slots.empty() && slots.front()->done.load(); });
      callerWaits.store(false);
      lock.unlock();
      if (std::chrono::steady_clock::now() - lastProgress >= kProgressEvery) (void)callProgress(lastName, lastPosition);
    }
  }

  void takeTurn(Slot &s) {
    if (!s.isFile) {
      if (!outcome.stopped() && s.action) s.action();
      return;
    }
    held -= s.file.heldBytes;
    const std::string &name = s.file.info.name;
    if (outcome.stopped()) {
      discard(s);
      return;
    }
    if (!s.prepared) {
      oneAtATime(s);
    } else if (s.end == DecodeEnd::Whole) {
      if (defer) {
        out.deferWritten(*s.relative, s.temp);
        deferredNames.insert(*s.relative);
        s.temp.clear();
      } else if (!s.placed && (s.renameError != 0 || !RenameNoReplace(s.dir->fd, s.temp, s.leaf))) {
        NoteWriteError(outcome, name, s.renameError != 0 ? s.renameError : errno);
        discard(s);
      } else {
        s.placed = false;
        s.temp.clear();
        out.notePlaced(*s.relative);
      }
    } else if (s.end == DecodeEnd::OutputFailed) {
      NoteWriteError(outcome, name, s.error ? s.error : EIO);
    } else if (s.file.damaged) {
      s.file.damaged(s.why);
    }
    s.dir.reset();
    if (!outcome.stopped()) (void)callProgress(name, s.file.position);
    if (outcome.stopped()) stop = true;
  }

  // The member as OutputFolder writes it alone: its question, its refusal, its folder in the way.
  void oneAtATime(Slot &s) {
    const std::string &name = s.file.info.name;
    std::unique_ptr<MemberFile> file = out.beginFile(s.file.info);
    if (!file) {
      if (outcome.stopped()) stop = true;
      return;
    }
    uint64_t sinceProgress = 0;
    bool writeFailed = false;
    auto sink = [&](const void *data, size_t size) {
      if (!file->write(data, size)) {
        writeFailed = true;
        return false;
      }
      sinceProgress += size;
      if (sinceProgress >= kSerialProgressStep) {
        sinceProgress = 0;
        if (!callProgress(name, lastPosition)) return false;
      }
      return true;
    };
    std::string why;
    const DecodeEnd end = s.file.decode(sink, why);
    if (outcome.stopped()) return;  // cancelled inside: the file goes with `file`
    if (end == DecodeEnd::Whole && !writeFailed) {
      if (defer) {
        (void)out.defer(std::move(file));
      } else if (!file->commit()) {
        NoteWriteError(outcome, name, file->lastErrno());
      }
    } else if (end == DecodeEnd::OutputFailed || writeFailed) {
      NoteWriteError(outcome, name, file->lastErrno());
    } else {
      file->abandon();
      if (s.file.damaged) s.file.damaged(why);
    }
  }

  void discard(Slot &s) {
    if (s.prepared && !s.temp.empty() && s.dir) unlinkat(s.dir->fd, s.temp.c_str(), 0);
    if (s.placed && s.dir) unlinkat(s.dir->fd, s.leaf.c_str(), 0);
    s.placed = false;
    s.temp.clear();
    s.dir.reset();
  }

  void give(std::shared_ptr<Slot> slot) {
    keysOf(*slot);
    const uint64_t bytes = slot->isFile ? slot->file.heldBytes : 0;
    pump([&] {
      return outcome.stopped() ||
             (slots.size() < maxSlots && !conflicts(*slot) && (held + bytes <= kHeldBudget || slots.empty()));
    });
    if (outcome.stopped()) return;
    hold(*slot, +1);
    held += bytes;
    slots.push_back(slot);
    if (slot->isFile && slot->relative && !threads.empty() && !deferredNames.count(*slot->relative)) {
      std::lock_guard lock(mu);
      ready.push_back(slot);
      // A worker is woken for a few members at a time, not for each: small members come faster than
      // wake-ups are worth (the rest are woken before the calling thread waits).
      if (idle > 0 && ready.size() >= kWakeFor) work.notify_one();
    } else if (slot->isFile) {
      slot->done.store(true);  // OutputFolder takes it at its turn (a refused name gets its own note there)
    }
    pump([] { return true; });
  }

  void shutdown() {
    stop = true;
    {
      std::lock_guard lock(mu);
      quit = true;
    }
    work.notify_all();
    for (auto &t : threads) t.join();
    threads.clear();
    for (auto &s : slots) discard(*s);
    slots.clear();
  }
};

MemberPool::MemberPool(OutputFolder &out, Interaction &interaction, Outcome &outcome, uint64_t totalBytes,
                       unsigned threads, bool deferCommits)
    : m(std::make_unique<State>(out, interaction, outcome, totalBytes, deferCommits)) {
  const int root = ::open(out.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  m->cache = std::make_unique<FolderCache>(root, m->umaskBits);
  if (threads == 0) threads = DefaultPoolThreads();
  m->maxSlots = kSlotsPerThread * threads;
  // Without the folder every member goes the one-at-a-time way, which notes why.
  if (root >= 0)
    for (unsigned i = 0; i < threads; ++i) m->threads.emplace_back([this] { m->worker(); });
}

MemberPool::~MemberPool() { m->shutdown(); }

void MemberPool::file(PoolFile member) {
  auto slot = std::make_shared<Slot>();
  slot->file = std::move(member);
  m->give(std::move(slot));
}

void MemberPool::entry(const MemberInfo &info) {
  auto slot = std::make_shared<Slot>();
  slot->isFile = false;
  slot->file.info = info;
  slot->action = [this, info] { m->out.makeEntry(info); };
  m->give(std::move(slot));
}

void MemberPool::atTurn(std::function<void()> action) {
  auto slot = std::make_shared<Slot>();
  slot->isFile = false;
  slot->named = false;
  slot->action = std::move(action);
  m->give(std::move(slot));
}

void MemberPool::drain() {
  {
    std::lock_guard lock(m->mu);
    if (!m->ready.empty()) m->work.notify_all();
  }
  m->pump([this] { return m->slots.empty(); });
}

bool MemberPool::progress(const std::string &member, uint64_t position) { return m->callProgress(member, position); }

bool MemberPool::finish() {
  drain();
  return !m->outcome.stopped();
}

bool MemberPool::stopped() const { return m->outcome.stopped(); }

}  // namespace zt::kit
