// The busy flag of one library: GetRunning reports -1 while a call holds a BusyGuard.
#pragma once

#include <atomic>

namespace zt::kit {

class BusyFlag {
 public:
  [[nodiscard]] bool running() const { return m_running.load(); }
  // For <Name>GetRunning: -1 while a call is under way, else 0.
  [[nodiscard]] int runningResult() const { return running() ? -1 : 0; }

 private:
  friend class BusyGuard;
  std::atomic<bool> m_running{false};
};

// Takes the flag for the lifetime of the guard. A guard taken while another one lives (a re-entrant call,
// e.g. from an event processed under the progress window) does not acquire it: test the guard and refuse.
class BusyGuard {
 public:
  explicit BusyGuard(BusyFlag &flag) : m_flag(flag) {
    bool expected = false;
    m_acquired = m_flag.m_running.compare_exchange_strong(expected, true);
  }
  ~BusyGuard() {
    if (m_acquired) m_flag.m_running.store(false);
  }
  BusyGuard(const BusyGuard &) = delete;
  BusyGuard &operator=(const BusyGuard &) = delete;
  [[nodiscard]] explicit operator bool() const { return m_acquired; }

 private:
  BusyFlag &m_flag;
  bool m_acquired = false;
};

}  // namespace zt::kit
