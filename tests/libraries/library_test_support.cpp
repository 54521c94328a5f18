#include "library_test_support.h"

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zt::test {

std::unique_ptr<Archiver> Archiver::load(const std::string &fileName, const std::string &prefix) {
  LibraryFunctions f = LoadLibraryFunctions(std::string(ZT_TEST_PROGRAM_DIR) + "/" + fileName, prefix);
  if (!f.command || !f.version || !f.running) return nullptr;
  std::unique_ptr<Archiver> a(new Archiver);
  a->m_f = f;
  return a;
}

Archiver::~Archiver() {
  // Kept loaded: Qt and libarchive register process-wide state; unloading buys nothing in a test.
}

int Archiver::run(const std::string &commandLine) { return CallCommand(m_f, commandLine, &m_output); }

std::string Q(const std::string &path) { return "\"" + path + "\""; }

std::string LibraryUse::command(const std::string &archive, const std::string &folder) const {
  return extract + Q(archive) + " " + Q(folder + (folder.ends_with('/') ? "" : "/") + (folderEnd + 1));
}

int Shell(const std::string &command) {
  int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string DataFile(const std::string &name) { return std::string(ZT_TEST_DATA_DIR) + "/" + name; }

std::map<std::string, std::string> TreeOf(const std::string &root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  if (!fs::exists(root, ec)) return tree;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    // lexically: fs::relative resolves links, and would name a link after the file it points to.
    std::string rel = it->path().lexically_relative(root).generic_string();
    if (it->is_symlink())
      tree[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      tree[rel + "/"] = "";
    else
      tree[rel] = ReadFile(it->path().string());
  }
  return tree;
}

int TemporaryLeftovers(const std::string &root) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename().string().starts_with(".zt-")) ++n;
  return n;
}

}  // namespace zt::test
