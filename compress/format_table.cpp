#include "compress/format_table.h"

#include "platform/path_text.h"

namespace zt {

const CompressionFormat *FormatOfListText(std::string_view listText) {
  for (const CompressionFormat &f : kCompressionFormats)
    if (f.listText == listText) return &f;
  return nullptr;
}

std::string_view ListTextOfCode(std::string_view code) {
  if (code == kSplitOnlyCode) return kSplitOnlyText;
  for (const CompressionFormat &f : kCompressionFormats)
    if (f.code == code) return f.listText;
  return kCompressionFormats[0].listText;
}

std::string WithExtension(const std::string &typed, const CompressionFormat &format) {
  // The extensions are ASCII, so the last four bytes are the last four characters whenever they match.
  const std::string_view tail = std::string_view(typed).substr(typed.size() < 4 ? 0 : typed.size() - 4);
  if (tail == format.extension || tail == format.extensionUpper) return typed;
  return typed + std::string(format.extension);
}

std::string Quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

std::string ArchiveFileName(const CompressionFormat &format, const std::string &tempName) {
  return format.form == PackForm::Cab ? StripExtension(tempName) + ".cab" : tempName;
}

std::string ArchiveCommandLine(const CompressionFormat &format, const std::string &folder,
                               const std::string &tempName, const std::string &responsePath) {
  const std::string response = Quoted("@" + responsePath);
  switch (format.form) {
    case PackForm::Lha: return response;
    case PackForm::Cab: return "-a -r " + Quoted(folder + ArchiveFileName(format, tempName)) + " " + response;
    case PackForm::Other: break;
  }
  return std::string(format.switches) + " " + Quoted(folder + tempName) + " " + response;
}

std::string SelfExtractCommandLine(const CompressionFormat &format, const std::string &folder,
                                   const std::string &tempName) {
  switch (format.selfExtract) {
    case SelfExtract::None: return "";
    case SelfExtract::LhaDos: return "s -x1 " + Quoted(folder + tempName) + " " + Quoted(folder);
    case SelfExtract::LhaSwitch: return "s -x1 " + Quoted(folder + tempName) + " " + std::string(format.switches);
    case SelfExtract::Cab: return "-f -w " + Quoted(folder + ArchiveFileName(format, tempName));
  }
  return "";
}

std::string SplitCommandLine(bool selfJoining, const std::string &sizeKb, const std::string &file,
                             const std::string &folder) {
  return std::string(selfJoining ? "-r -m1 -v:" : "-r -m0 -v:") + sizeKb + " " + Quoted(file) + " " + Quoted(folder);
}

}  // namespace zt
