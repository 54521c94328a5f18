// The list of dropped items a library packs from, and the file that carries it to the library.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// The deepest folder that holds every item, ending with '/': the items' own folder when they share one,
// and for items from several folders (a file manager's search view) the folder above them all, so that each
// entry is a path below it. "" for no items.
// {"/d/a.txt", "/d/pics"} -> "/d/"; {"/r/x/1.txt", "/r/xy/2.txt"} -> "/r/"; {"/a", "/b/c"} -> "/".
[[nodiscard]] std::string CommonFolderOf(const std::vector<std::string> &items);

// The response file's text, lines ended by CR LF: for the LHA formats first "a -x1 -r2" and the quoted
// archive path; then each item, quoted, relative to folder, with "/*.*" after a folder.
//   {"/d/a.txt", "/d/pics"} below "/d/": "a.txt" and "pics/*.*", each between double quotes.
// Every item must lie below folder.
[[nodiscard]] std::string ResponseText(bool lhaCommand, const std::string &archivePath,
                                       const std::vector<std::string> &items, const std::string &folder);

// A response file no other copy of the program can be reading or writing: created new (never opened when it
// exists), readable by the user only, removed again when the object goes. Several copies of the program may
// share one program folder, so a taken name gives way to the next free numbered one.
class ResponseFile {
 public:
  // In folder (ending with '/'): "zemtropa.tmp", else "zemtropa1.tmp", "zemtropa2.tmp" ... "zemtropa9999.tmp";
  // nullopt when none can be created or the text cannot be written whole (nothing is then left behind).
  [[nodiscard]] static std::optional<ResponseFile> Create(const std::string &folder, std::string_view text);

  ResponseFile(ResponseFile &&other) noexcept;
  ResponseFile &operator=(ResponseFile &&other) noexcept;
  ResponseFile(const ResponseFile &) = delete;
  ~ResponseFile() { remove(); }

  [[nodiscard]] const std::string &path() const { return m_path; }
  // Deletes the file, unless what is under its name now is no longer the file this object made.
  void remove();

 private:
  ResponseFile(std::string path, dev_t dev, ino_t ino) : m_path(std::move(path)), m_dev(dev), m_ino(ino) {}
  std::string m_path;  // "" once removed
  dev_t m_dev = 0;
  ino_t m_ino = 0;
};

}  // namespace zt
