// The process's working folder during one run. Some archiver commands are run from a folder of their own; when
// the run ends, however it ends, the process goes back to the program folder, so that no folder the run worked
// in (an unpacked USB stick, say) stays busy while the panel runs.
#pragma once

#include <string>

namespace zt {

class WorkingFolderScope {
 public:
  // home: where the process goes back to at the end ("" = stay wherever the run left it).
  explicit WorkingFolderScope(std::string home) : m_home(std::move(home)) {}
  ~WorkingFolderScope() { changeTo(m_home); }
  WorkingFolderScope(const WorkingFolderScope &) = delete;
  WorkingFolderScope &operator=(const WorkingFolderScope &) = delete;

  // A failed change leaves the working folder as it was: every path handed on is absolute.
  static void changeTo(const std::string &folder);
  [[nodiscard]] const std::string &home() const { return m_home; }

 private:
  std::string m_home;
};

}  // namespace zt
