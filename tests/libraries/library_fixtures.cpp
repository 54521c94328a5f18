#include "tests/libraries/library_fixtures.h"

#include <filesystem>

#include "tests/libraries/fixture_formats.h"
#include "tests/libraries/make_cabinet.h"

namespace zt::test {
namespace {

std::vector<FixtureMember> Members(const PlainFiles &files) {
  std::vector<FixtureMember> members;
  for (const auto &[name, bytes] : files) members.push_back({name, FixtureMember::File, bytes});
  return members;
}

template <size_t Index>
std::string Written(const std::string &folder, const PlainFiles &files) {
  const FixtureFormat &format = kFixtureFormats[Index];
  const std::string path = folder + "/archive." + format.name;
  WriteFile(path, format.make(Members(files)));
  return path;
}

char StandIn(size_t member) { return static_cast<char>('q' + member % 10); }

// libgcab writes a stand-in name of the same length for each member, replaced afterwards by the real bytes
// (cabinet headers carry no checksum), so that any name can be stored.
std::string Cabinet(const std::string &folder, const PlainFiles &files) {
  CabinetFolder cab{1, {}};
  for (size_t i = 0; i < files.size(); ++i) cab.files.push_back({std::string(files[i].first.size(), StandIn(i)), files[i].second});
  const std::string path = folder + "/archive.cab";
  if (!WriteCabinet(path, {cab})) return path;
  std::string bytes = ReadFile(path);
  for (size_t i = 0; i < files.size(); ++i) {
    std::string name = files[i].first;
    for (char &c : name)
      if (c == '/') c = '\\';
    const size_t at = bytes.find(std::string(name.size(), StandIn(i)) + '\0');
    if (at != std::string::npos) bytes.replace(at, name.size(), name);
  }
  WriteFile(path, bytes);
  return path;
}

std::string Arj(const std::string &folder, const PlainFiles &files) {
  std::vector<ArjMember> members;
  for (const auto &[name, bytes] : files) members.push_back({name, bytes});
  const std::string path = folder + "/archive.arj";
  WriteFile(path, MakeStoredArj(members));
  return path;
}

// The first file cut into pieces of 1 MiB by Jack32 itself, as the program cuts files.
std::string Pieces(const std::string &folder, const PlainFiles &files) {
  static auto jack = Archiver::load(kJack);
  const std::string source = folder + "/source/" + files.front().first, pieces = folder + "/pieces";
  WriteFile(source, files.front().second);
  std::filesystem::create_directories(pieces);
  if (jack) (void)jack->run("-r -m0 -v:1024 " + Q(source) + " " + Q(pieces + "/"));
  return pieces + "/" + files.front().first + ".001";
}

}  // namespace

const std::vector<LibraryFixture> &LibraryFixtures() {
  static const std::vector<LibraryFixture> fixtures = {
      {"tar", kTar, &Written<0>},      {"tar_gz", kTar, &Written<1>},   {"zip", kUnZip, &Written<2>},
      {"lzh", kUnlha, &Written<3>},    {"rar4", kUnrar, &Written<4>},   {"rar5", kUnrar, &Written<5>},
      {"cab", kCab, &Cabinet},         {"arj", kUnarj, &Arj},           {"jack", kJack, &Pieces, true, false},
  };
  return fixtures;
}

}  // namespace zt::test
