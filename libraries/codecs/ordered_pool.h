// Hand-written: a small pool that compresses pieces on worker threads and hands the results back to the
// calling thread in the order the pieces were given, with a bounded number in flight (so memory does not
// grow with the input). No general library here offers ordered results with that bound.
//
// The caller's thread does all reading, writing and talking to the user; the workers only compute.
//   OrderedPool<Piece> pool;
//   pool.submit([=] { return Compress(chunk); }, write, tick);   // write(Piece&) in order, on this thread
//   pool.drain(write, tick);                                     // the rest
// tick() is called about every 50 ms while the caller waits (for a progress window); false stops.
// A job that throws has its exception thrown again from submit() or drain(), on the caller's thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zt::codecs {

// Worker threads for the compressors: one per processor, at most 32.
[[nodiscard]] inline unsigned CompressionThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 32u);
}

template <class R>
class OrderedPool {
 public:
  using Job = std::function<R()>;
  using Consume = std::function<bool(R &)>;
  using Tick = std::function<bool()>;

  // window: jobs given but not yet consumed, at most (default: two per thread).
  explicit OrderedPool(unsigned threads = CompressionThreads(), size_t window = 0)
      : m_window(window ? window : 2 * static_cast<size_t>(std::max(threads, 1u))) {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) m_workers.emplace_back([this] { work(); });
  }
  ~OrderedPool() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
      m_jobs.clear();
    }
    m_jobReady.notify_all();
    for (auto &t : m_workers) t.join();
  }
  OrderedPool(const OrderedPool &) = delete;
  OrderedPool &operator=(const OrderedPool &) = delete;

  // Queues job, then consumes whatever is finished in order; waits while the window is full. False when
  // consume or tick said stop (the pool is then of no further use).
  [[nodiscard]] bool submit(Job job, const Consume &consume, const Tick &tick) {
    {
      std::lock_guard lock(m_mutex);
      m_jobs.push_back({m_nextSubmit++, std::move(job)});
    }
    m_jobReady.notify_one();
    return consumeReady(consume, tick, m_window);
  }

  // Consumes everything given so far, in order.
  [[nodiscard]] bool drain(const Consume &consume, const Tick &tick) { return consumeReady(consume, tick, 1); }

 private:
  struct Pending {
    uint64_t seq;
    Job job;
  };
  struct Result {
    std::optional<R> value;
    std::exception_ptr error;
  };

  // Consumes finished results in order; blocks (ticking) until fewer than limit remain unconsumed.
  bool consumeReady(const Consume &consume, const Tick &tick, size_t limit) {
    for (;;) {
      Result next;
      {
        std::unique_lock lock(m_mutex);
        for (;;) {
          auto it = m_done.find(m_nextConsume);
          if (it != m_done.end()) {
            next = std::move(it->second);
            m_done.erase(it);
            ++m_nextConsume;
            break;
          }
          if (m_nextSubmit - m_nextConsume < limit) return true;
          m_resultReady.wait_for(lock, std::chrono::milliseconds(50));
          if (m_done.find(m_nextConsume) == m_done.end()) {
            lock.unlock();
            if (tick && !tick()) return false;
            lock.lock();
          }
        }
      }
      // A job that threw (out of memory, a library failure) fails the call on the caller's thread.
      if (next.error) std::rethrow_exception(next.error);
      if (!consume(*next.value)) return false;
    }
  }

  void work() {
    for (;;) {
      Pending p;
      {
        std::unique_lock lock(m_mutex);
        m_jobReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping) return;
        p = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      Result r;
      try {
        r.value.emplace(p.job());
      } catch (...) {
        r.error = std::current_exception();
      }
      {
        std::lock_guard lock(m_mutex);
        m_done.emplace(p.seq, std::move(r));
      }
      m_resultReady.notify_all();
    }
  }

  size_t m_window;
  std::mutex m_mutex;
  std::condition_variable m_jobReady, m_resultReady;
  std::deque<Pending> m_jobs;
  std::map<uint64_t, Result> m_done;
  uint64_t m_nextSubmit = 0, m_nextConsume = 0;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

}  // namespace zt::codecs
