#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zt::testing {

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string &path, std::string_view bytes) {
  const std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool HaveTool(const std::string &tool) { return Shell("command -v " + Quote(tool)); }

std::string Quote(const std::string &word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool Shell(const std::string &command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

std::string TreeDifference(const std::map<std::string, std::string> &got,
                           const std::map<std::string, std::string> &want) {
  for (const auto &[name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) return "missing " + name;
    if (it->second != bytes)
      return name + ": " + std::to_string(it->second.size()) + " bytes, want " + std::to_string(bytes.size());
  }
  for (const auto &[name, bytes] : got)
    if (!want.count(name)) return "unexpected " + name;
  return {};
}

}  // namespace zt::testing
