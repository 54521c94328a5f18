#include "version/version_text.h"

#include <cstdio>
#include <string_view>

namespace zt {
namespace {

struct ListedLibrary {
  LibraryId id;
  std::string_view name;  // padded to 13 columns
};
constexpr ListedLibrary kListed[] = {
    {LibraryId::Unarj, "UnArj32J.dll "}, {LibraryId::Cab, "Cab32.dll    "},   {LibraryId::UnGCA, "UnGCA32.dll  "},
    {LibraryId::Jack, "Jack32.dll   "},  {LibraryId::Unlha, "UnLha32.dll  "}, {LibraryId::Unrar, "UnRar32.dll  "},
    {LibraryId::Tar, "Tar32.dll    "},   {LibraryId::Yz1, "Yz1.dll      "},   {LibraryId::UnZip, "UnZip32.dll  "},
    {LibraryId::Zip, "Zip32j.dll   "},
};

}  // namespace

std::string VersionNumberText(int hundredths) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

std::string VersionListText(ArchiverTable &libs, const LibraryAvailability &availability) {
  std::string text;
  for (const ListedLibrary &l : kListed) {
    text += l.name;
    text += availability.has(l.id) ? "v" + VersionNumberText(libs.version(l.id)) : std::string("not");
    text += "\r\n";
  }
  return text;
}

}  // namespace zt
