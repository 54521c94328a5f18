// The archive formats the compression dialog offers, and what the run hands each one's library.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "archivers/library_table.h"

namespace zt {

// How a format's first call is told what to pack, and its second call, for the self-extracting ones.
enum class PackForm {
  Lha,    // the command and the archive travel in the response file: "@response" is the whole line
  Cab,    // "-a -r" "<folder>~zt.cab" "@response"
  Other,  // <switches> "<folder>~zt.tmp" "@response"
};
enum class SelfExtract {
  None,
  LhaDos,     // s -x1 "<folder>~zt.tmp" "<folder>"
  LhaSwitch,  // s -x1 "<folder>~zt.tmp" <switch>
  Cab,        // -f -w "<folder>~zt.cab"
};

struct CompressionFormat {
  std::string_view listText;  // what the dialog's list shows and the run dispatches on
  std::string_view code;      // stored as "DefaultArcType"
  LibraryId library;
  std::string_view extension, extensionUpper;  // the first is appended to a name that ends in neither
  std::string_view label;                      // the result line's format column
  PackForm form;
  std::string_view switches;  // PackForm::Other's switches; SelfExtract::LhaSwitch's switch
  SelfExtract selfExtract;
};

// In the list's order. "何もしない" is apart: it makes no archive, it only splits the dropped file.
inline constexpr std::array<CompressionFormat, 12> kCompressionFormats{{
    {"Lha", "LHA", LibraryId::Unlha, ".lzh", ".LZH", "LZH", PackForm::Lha, "", SelfExtract::None},
    {"DOS用 DosSFX 自己解凍", "LHD", LibraryId::Unlha, ".exe", ".EXE", "LZH", PackForm::Lha, "", SelfExtract::LhaDos},
    {"Win3.1用 WinSFX 自己解凍", "LH16", LibraryId::Unlha, ".exe", ".EXE", "LZH", PackForm::Lha, "-jw",
     SelfExtract::LhaSwitch},
    {"Win3.1用 WinSFXM 自己解凍", "LH16M", LibraryId::Unlha, ".exe", ".EXE", "LZH", PackForm::Lha, "-jw3",
     SelfExtract::LhaSwitch},
    {"Win9x/NT用 WinSFX 自己解凍", "LH32", LibraryId::Unlha, ".exe", ".EXE", "LZH", PackForm::Lha, "-gw",
     SelfExtract::LhaSwitch},
    {"Win9x/NT用 WinSFXM 自己解凍", "LH32M", LibraryId::Unlha, ".exe", ".EXE", "LZH", PackForm::Lha, "-gw3",
     SelfExtract::LhaSwitch},
    {"Cab", "CAB", LibraryId::Cab, ".cab", ".CAB", "Cab", PackForm::Cab, "", SelfExtract::None},
    {"Cab 自己解凍", "CAS", LibraryId::Cab, ".exe", ".EXE", "Cab", PackForm::Cab, "", SelfExtract::Cab},
    {"Zip", "ZIP", LibraryId::Zip, ".zip", ".ZIP", "Zip", PackForm::Other, "-r", SelfExtract::None},
    {"Tar", "TAR", LibraryId::Tar, ".tar", ".TAR", "Tar", PackForm::Other, "-cvf", SelfExtract::None},
    {"Tar(gzip)", "TAG", LibraryId::Tar, ".tgz", ".TGZ", "TGZ", PackForm::Other, "-czf", SelfExtract::None},
    {"Tar(bzip2)", "TAB", LibraryId::Tar, ".bz2", ".BZ2", "Bz2", PackForm::Other, "-cBf", SelfExtract::None},
}};

inline constexpr std::string_view kSplitOnlyText = "何もしない";
inline constexpr std::string_view kSplitOnlyCode = "NOT";

// The row of a list text, compared exactly; nullptr for "何もしない", "" and anything else.
[[nodiscard]] const CompressionFormat *FormatOfListText(std::string_view listText);

// The list text a stored "DefaultArcType" selects: "ZIP" -> "Zip", "NOT" -> "何もしない"; any other -> "Lha".
[[nodiscard]] std::string_view ListTextOfCode(std::string_view code);

// The name the archive is given: the name as typed unless its last four characters are one of the
// format's two extensions exactly, in which case the first is appended. For "Lha": "a" -> "a.lzh",
// "a.LZH" stays, "a.Lzh" -> "a.Lzh.lzh".
[[nodiscard]] std::string WithExtension(const std::string &typed, const CompressionFormat &format);

// Q(x): x between double quotes, nothing escaped (the caller makes sure x holds no quote or line break).
[[nodiscard]] std::string Quoted(std::string_view text);

// The first library call. folder ends with '/'; tempName is "~zt.tmp" or "~zt<n>.tmp".
//   Zip: -r "/out/~zt.tmp" "@/app/zemtropa.tmp"      Cab: -a -r "/out/~zt.cab" "@/app/zemtropa.tmp"
//   Lha group: "@/app/zemtropa.tmp" (the command and the archive are in the response file)
[[nodiscard]] std::string ArchiveCommandLine(const CompressionFormat &format, const std::string &folder,
                                             const std::string &tempName, const std::string &responsePath);

// The name the first call writes in the output folder: tempName, with ".cab" for its extension for the Cab rows.
[[nodiscard]] std::string ArchiveFileName(const CompressionFormat &format, const std::string &tempName);

// The second call of the self-extracting rows ("" for the others):
//   s -x1 "/out/~zt.tmp" "/out/"   s -x1 "/out/~zt.tmp" -gw3   -f -w "/out/~zt.cab"
[[nodiscard]] std::string SelfExtractCommandLine(const CompressionFormat &format, const std::string &folder,
                                                 const std::string &tempName);

// The splitter's command: "-r -m1 -v:" (self-joining) or "-r -m0 -v:", the size in kilobytes, the quoted
// file and the quoted folder the pieces go to.
[[nodiscard]] std::string SplitCommandLine(bool selfJoining, const std::string &sizeKb, const std::string &file,
                                           const std::string &folder);

}  // namespace zt
