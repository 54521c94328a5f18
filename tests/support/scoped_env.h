// Sets an environment variable for the life of one object and puts the old value (or its absence) back, also
// when a test returns early through a failed ASSERT.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace zt::testing {

class ScopedEnv {
 public:
  // value nullopt: unset for the scope.
  ScopedEnv(std::string name, const std::optional<std::string> &value) : m_name(std::move(name)) {
    if (const char *old = ::getenv(m_name.c_str())) m_old = old;
    if (value)
      ::setenv(m_name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

}  // namespace zt::testing
