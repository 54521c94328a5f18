// Writing members into the output folder, never outside it, never over a file without an answer.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libraries/kit/interaction.h"
#include "libraries/kit/status.h"
#include "libraries/kit/unique_fd.h"

namespace zt::kit {

// Pure: the member's path relative to the output folder, components joined by '/', or nullopt when it would
// leave the folder. SafeRelativePath("a/./b//c") == "a/b/c"; "../x", "/etc/x", "C:/x", "a/../../x",
// "a\0b", "" and "." -> nullopt. A trailing '/' is dropped ("dir/" == "dir").
[[nodiscard]] std::optional<std::string> SafeRelativePath(std::string_view memberName);

// Pure: the one trailing-separator stripper of the libraries. Command folders reach us as "/out/" or
// "/out//": NormalizeFolderArgument("/out//") == "/out"; NormalizeFolderArgument("/") == "/".
[[nodiscard]] std::string NormalizeFolderArgument(std::string_view folder);

// Pure: a name made of "." components only ("." or "./", what "tar -C dir ." stores for the folder
// itself): IsOnlyDotComponents("./") == true; ".", "./." too; "", "/", "./a", ".." -> false.
[[nodiscard]] bool IsOnlyDotComponents(std::string_view name);

enum class MemberKind { File, Directory, Symlink, Hardlink, Other };

struct MemberInfo {
  std::string name;           // UTF-8, '/' separators, as decoded (see member_names.h)
  MemberKind kind = MemberKind::File;
  std::string linkTarget;     // Symlink: the target text; Hardlink: the other member's name
  uint32_t mode = 0644;       // only the 0777 bits are used, less the umask
  bool hasMode = true;
  std::optional<timespec> mtime;
  std::optional<timespec> atime;
};

class OutputFolder;

// One regular file being written: a temporary name beside the final one until commit().
// Destroyed without commit() (an error, a cancel, an exception), it removes the temporary file.
class MemberFile {
 public:
  ~MemberFile();
  MemberFile(const MemberFile &) = delete;
  MemberFile &operator=(const MemberFile &) = delete;
  // False on a write error (disk full, file too large): the caller stops; nothing is left behind.
  [[nodiscard]] bool write(const void *data, size_t size);
  // Sets times and permissions, renames onto the final name. False when that fails.
  [[nodiscard]] bool commit();
  void abandon();
  // Sets times and permissions and closes the file but keeps it under its temporary name, for
  // OutputFolder::defer. False when closing fails (the file is then removed).
  [[nodiscard]] bool closeForLater();
  [[nodiscard]] int lastErrno() const { return m_errno; }
  [[nodiscard]] const std::string &finalPath() const { return m_finalPath; }

 private:
  friend class OutputFolder;
  MemberFile() = default;
  // Sets permissions and times and closes the descriptor (the file keeps its temporary name). False when
  // closing fails (lastErrno tells why).
  [[nodiscard]] bool settleAndClose();
  UniqueFd m_fd;
  UniqueFd m_dirFd;
  int m_errno = 0;
  std::string m_tempName;   // within m_dirFd
  std::string m_finalName;  // within m_dirFd
  std::string m_finalPath;  // for messages
  std::string m_parentRelative;  // the folder holding it, relative to the output folder ("" = itself)
  std::string m_relative;        // its own path relative to the output folder
  std::set<std::string> *m_written = nullptr;  // the folder's record of the files this call put in place
  MemberInfo m_info;
  mode_t m_umask = 022;
  bool m_replace = false;  // the user allowed replacing an existing file
};

// The folder a command writes into. Every step goes through directory descriptors opened with O_NOFOLLOW,
// so a link already on disk (ours or planted) is never followed while creating folders or files.
class OutputFolder {
 public:
  OutputFolder(std::string folder, Interaction &interaction, Outcome &outcome);
  ~OutputFolder();
  OutputFolder(const OutputFolder &) = delete;
  OutputFolder &operator=(const OutputFolder &) = delete;

  // Creates the folder (and its parents) when missing; false (noted in the outcome) when it cannot.
  [[nodiscard]] bool open();

  // The member's path inside the folder (SafeRelativePath) when the folder's file system can also take
  // every part of it (a part longer than it allows is refused: that member is skipped, the call goes on).
  [[nodiscard]] std::optional<std::string> relativeFor(std::string_view name) const;

  // Starts a regular file. nullptr when the member is not written: refused name, existing file kept
  // (the question was asked here, before any byte is written), a write error; the reason is noted in the
  // outcome. After a Cancel answer outcome.stopped() is true.
  [[nodiscard]] std::unique_ptr<MemberFile> beginFile(const MemberInfo &info);
  // Directories, symlinks and hard links in one step; devices, FIFOs and sockets (MemberKind::Other) are
  // refused and noted. A symbolic link is made only when it leads inside the folder once the links already
  // there are followed, and only when it turns no link already made outwards (an archive may give the links
  // of a chain in any order); a file replaces a link only on the same terms. A hard link is made only to a file this OutputFolder put in place (its data is
  // copied where the file system has no hard links). Returns true when the member was created (or the
  // directory existed).
  bool makeEntry(const MemberInfo &info);
  // For writers that put a member's file in place themselves (MemberPool's workers): relative is a file
  // of this call now, which hard links may name.
  void notePlaced(const std::string &relative) { m_written.insert(relative); }
  // Applies the directories' times and permissions, deepest first; call once at the end.
  void finish();

  // For streams whose checksum covers all members at once (a compressed tar: the CRC is read at the very
  // end): finished members wait under their temporary names, hard links wait too, until the whole stream
  // proved sound. A waiting name counts as taken: a later member of that name is asked about, and replaces
  // the waiting one only with a yes. commitDeferred() renames them all (false on a failure, noted);
  // abandonDeferred() removes them. Either must be called before finish().
  [[nodiscard]] bool defer(std::unique_ptr<MemberFile> file);
  // The same for a file a MemberPool worker wrote (times and permissions set, closed) under tempName beside
  // relative's final name.
  void deferWritten(const std::string &relative, const std::string &tempName);
  void deferLink(const MemberInfo &info) { m_deferredLinks.push_back(info); }
  [[nodiscard]] bool commitDeferred();
  void abandonDeferred();

  [[nodiscard]] const std::string &path() const { return m_folder; }

 private:
  struct Parent {
    UniqueFd fd;
    std::string leaf;
  };
  // Opens (creating as needed) the folders of a relative path except its last component.
  [[nodiscard]] std::optional<Parent> openParent(const std::string &relative, bool create);
  // makeEntry's kinds, each with its safe name already settled.
  bool makeDirectory(const std::string &relative, const MemberInfo &info);
  bool makeSymlink(const std::string &relative, const MemberInfo &info);
  bool makeHardlink(const std::string &relative, const MemberInfo &info);
  // A change about to be made at path: a link with that text, or (nullopt) anything that is not a link.
  struct Change {
    std::string path;
    std::optional<std::string> link;
  };
  // Puts a link made by create(dirFd, temporaryName) under the member's name, asking before it replaces
  // anything there; what names the link ("link", "hard link") goes into the refusal text, symlinkText is
  // the text of a symbolic link (nullopt for a hard link).
  template <typename Create>
  bool placeLink(const std::string &relative, std::string_view what, const std::optional<std::string> &symlinkText,
                 Create create);
  // replacement: what the member makes of the name when it is a link (nothing else may be: a file).
  [[nodiscard]] bool mayReplace(int dirFd, const std::string &leaf, const std::string &relative, bool isDir,
                                const std::optional<std::string> &replacementLink = std::nullopt);
  // Where a link at linkPath with the given text leads, every link on the way followed (change as if made);
  // nullopt when the way leaves the folder or loops. through: each path the way looked at.
  [[nodiscard]] std::optional<std::string> resolveLink(const std::string &linkPath, const std::string &text,
                                                       const Change &change, std::vector<std::string> *through);
  // Every link made so far whose way looks at change.path still leads inside once change is made.
  [[nodiscard]] bool keepsLinksInside(const Change &change);
  // Notes the paths the link at linkPath looks at, so that a change there has it judged again.
  void recordWay(const std::string &linkPath);
  // Asks whether relative, which exists, may be replaced (false also for No and Cancel, noted).
  [[nodiscard]] bool askToReplace(const std::string &relative);
  [[nodiscard]] bool isDeferred(const std::string &relative) const;
  // Puts a copy of the file at from (a descriptor within the output folder) under temp in dirFd.
  [[nodiscard]] bool copyInto(int fromDirFd, const std::string &fromLeaf, int dirFd, const std::string &temp);
  void refuse(const std::string &name, std::string_view why, int code, Status status = Status::Skipped);
  // relativeFor, noting the refusal.
  [[nodiscard]] std::optional<std::string> relativeOrRefuse(const std::string &name);

  struct PendingDir {
    std::string relative;
    MemberInfo info;
  };
  std::string m_folder;
  Interaction &m_interaction;
  Outcome &m_outcome;
  UniqueFd m_rootFd;
  mode_t m_umask = 022;
  long m_nameMax = 255;  // the longest name part the folder's file system takes
  bool m_overwriteAll = false;
  bool m_lastReplace = false;
  std::vector<PendingDir> m_dirs;
  struct Deferred {
    std::string relative, parentRelative, tempName, finalName, finalPath;
    bool replace = false;
  };
  std::set<std::string> m_written;  // regular files put in place by this call, relative to the folder
  std::map<std::string, std::set<std::string>> m_linksThrough;  // path -> links of this call that look at it
  [[nodiscard]] UniqueFd openFolder(const std::string &relative);
  void addDeferred(Deferred d);
  std::vector<Deferred> m_deferred;
  std::unordered_map<std::string, size_t> m_deferredAt;  // relative -> its entry in m_deferred
  std::vector<MemberInfo> m_deferredLinks;
};

}  // namespace zt::kit
