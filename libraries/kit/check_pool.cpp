#include "libraries/kit/check_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zt::kit {
namespace {
constexpr size_t kQueuedPerThread = 4;
constexpr auto kProgressEvery = std::chrono::milliseconds(20);
}  // namespace

struct CheckPool::State {
  Interaction &interaction;
  uint64_t total;
  std::mutex mu;
  std::condition_variable work, done;
  std::deque<MemberDecode> queue;
  size_t running = 0;
  bool quit = false;
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  size_t maxQueued = 0;
  std::string lastName;
  uint64_t lastPosition = 0;

  State(Interaction &i, uint64_t t) : interaction(i), total(t) {}

  void worker() {
    for (;;) {
      MemberDecode decode;
      {
        std::unique_lock lock(mu);
        work.wait(lock, [&] { return quit || !queue.empty(); });
        if (quit) return;
        decode = std::move(queue.front());
        queue.pop_front();
        ++running;
      }
      if (!failed) {
        std::string why;
        const DecodeEnd end = decode([this](const void *, size_t) { return !failed.load(); }, why);
        if (end != DecodeEnd::Whole) failed = true;
      }
      std::lock_guard lock(mu);
      --running;
      done.notify_all();
    }
  }

  bool callProgress() {
    if (failed) return false;
    if (!interaction.progress(lastName, lastPosition, total)) failed = true;
    return !failed;
  }

  // Waits, the progress window alive, until until() holds or a member failed.
  bool wait(const std::function<bool()> &until) {
    for (;;) {
      {
        std::unique_lock lock(mu);
        if (failed || until()) return !failed;
        done.wait_for(lock, kProgressEvery);
        if (failed || until()) return !failed;
      }
      if (!callProgress()) return false;
    }
  }
};

CheckPool::CheckPool(Interaction &interaction, uint64_t totalBytes, unsigned threads)
    : m(std::make_unique<State>(interaction, totalBytes)) {
  if (threads == 0) threads = DefaultPoolThreads();
  m->maxQueued = kQueuedPerThread * threads;
  for (unsigned i = 0; i < threads; ++i) m->threads.emplace_back([this] { m->worker(); });
}

CheckPool::~CheckPool() {
  m->failed = true;  // a pool left early stops decoding what it still holds
  {
    std::lock_guard lock(m->mu);
    m->quit = true;
  }
  m->work.notify_all();
  for (auto &t : m->threads) t.join();
}

bool CheckPool::add(const std::string &name, MemberDecode decode, uint64_t position) {
  if (!progress(name, position)) return false;
  if (!m->wait([this] { return m->queue.size() < m->maxQueued; })) return false;
  std::lock_guard lock(m->mu);
  m->queue.push_back(std::move(decode));
  m->work.notify_one();
  return true;
}

bool CheckPool::progress(const std::string &name, uint64_t position) {
  m->lastName = name;
  m->lastPosition = std::max(m->lastPosition, position);
  return m->callProgress();
}

bool CheckPool::finish() {
  return m->wait([this] { return m->queue.empty() && m->running == 0; });
}

}  // namespace zt::kit
