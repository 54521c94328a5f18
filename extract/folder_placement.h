// Where an archive's output goes when "Folder" is on: a fresh work folder "~zttmp" that is then renamed
// after the archive, and the lift of a lone top folder ("解凍時重複フォルダ抑制").
// Every folder path taken and returned ends with '/', except where said.
#pragma once

#include <optional>
#include <string>

#include "platform/run_interfaces.h"
#include "platform/file_attributes.h"  // RenameNoReplace, the lift's one kind of move

namespace zt {

// The work folder for one archive: with "Folder" on a new MakeTempFolder(strArcDir), else strArcDir itself.
// nullopt when the work folder cannot be made (the run reports it as an unwritable folder).
[[nodiscard]] std::optional<std::string> ztExtractFolder1st(const Panel &panel, const std::string &strArcDir);

// Creates folder + "~zttmp", or the first free "~zttmp_1" .. "~zttmp_9999", and returns it with '/'.
// nullopt when it cannot be created; all 9 999 numbers taken shows "フォルダが作れませぬ" and ends the program.
[[nodiscard]] std::optional<std::string> MakeTempFolder(const std::string &folder);

// A name (not a path) free in folder: name itself, else name + "_1" .. "_9999"; all taken shows
// "フォルダ名が付けれられません" and ends the program. UniqueFolderName(f, "") == "_1" (f itself is taken).
[[nodiscard]] std::string UniqueFolderName(const std::string &folder, const std::string &name);

// When strExDir holds nothing but one plain folder f (a real directory, not a link, not hidden, writable),
// lifts f into strArcDir: as strArcDir + f when that is free, else under a free name; when f is the archive's
// own name (strOrgData) the content ends up directly in strExDir. Returns the folder that now holds the
// output; strExDir when nothing was lifted. Never moves onto an existing name and never removes a folder that
// still holds something: when a step fails, the output stays where it is and that folder is returned.
[[nodiscard]] std::string ztExtractFolder2nd(const std::string &strExDir, const std::string &strArcDir,
                                             const std::string &strOrgData);

}  // namespace zt
