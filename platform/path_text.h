// Path text routines: they take paths apart and put them together, and never touch the disk.
// Paths are byte strings exactly as the system gives them (UTF-8 on Linux), never transcoded. The separator is
// '/'; the names keep "Backslash" for their callers: AddTrailingBackslash adds '/'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zt {

[[nodiscard]] std::string AddTrailingBackslash(std::string_view text);    // "a" -> "a/", "a/" -> "a/", "" -> "/"
[[nodiscard]] std::string StripTrailingBackslash(std::string_view text);  // "a/" -> "a", "a//" -> "a/", "/" -> ""
// For naming a file or folder itself (a link to a folder as the link): "a/" -> "a", "a" -> "a", "/" -> "/".
[[nodiscard]] std::string WithoutTrailingSlash(std::string_view text);
[[nodiscard]] std::string FolderOfPath(std::string_view text);            // "/a/b.lzh" -> "/a/", "b" -> ""
[[nodiscard]] std::string FileNameOfPath(std::string_view text);          // "/a/b.lzh" -> "b.lzh"
[[nodiscard]] std::string StripExtension(std::string_view text);          // "/my.dir/file" -> "/my", "x" -> ""
[[nodiscard]] std::string BaseNameOfPath(std::string_view text);          // "/a/x.tar.gz" -> "x.tar"
// The longest FolderOfPath among paths, the first of equally long ones:
// {"/x/1", "/long/2", "/abcd/3"} -> "/long/"; {} -> "".
[[nodiscard]] std::string DeepestFolder(const std::vector<std::string> &paths);
// True when the text can stand between double quotes in a library's command line or response file: no '"',
// CR or LF, which would end it early. IsQuotable("/d/資料 1.txt") == true; IsQuotable("say \"hi\"") == false.
[[nodiscard]] bool IsQuotable(std::string_view text);

}  // namespace zt
