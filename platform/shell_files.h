// Deleting, copying, moving and renaming files and folders for the runs, with the user told when the source
// is missing. All paths are raw bytes; a trailing '/' on a source is ignored, so a link to a folder is handled
// as the link, never as the folder it points to.
#pragma once

#include <string>

namespace zt {

enum class Transfer { Copy, Move };

// Each returns true when the operation was done. A missing source (not IsPlainEntry: absent, hidden, a FIFO...)
// beeps, shows an information box titled "DelFile" ("削除対象が存在しません" for a delete, else
// "コピーまたは移動元が存在しません") and returns false. Nothing existing is ever replaced.

// Removes path and everything under it, at once and for good (no trash); never "/".
bool ShellDelete(const std::string &path);
// Into destination when it names a folder ("/out/", or an existing folder), else to that exact path; missing
// folders above the target are created. A move across file systems copies, then removes the source.
bool ShellCopyMove(const std::string &source, const std::string &destination, Transfer how);
// Moves source to exactly destination.
bool ShellRename(const std::string &source, const std::string &destination);

}  // namespace zt
