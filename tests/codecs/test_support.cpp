#include "tests/codecs/test_support.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

namespace zt::test {

std::map<std::string, std::string> Tree(const fs::path &root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto &entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
  return files;
}

std::vector<std::string> Names(const fs::path &root) {
  std::vector<std::string> names;
  if (!fs::exists(root)) return names;
  for (const auto &entry : fs::recursive_directory_iterator(root)) names.push_back(fs::relative(entry.path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

int RunIn(const fs::path &folder, const std::string &command) {
  std::string text = "cd '" + folder.string() + "' && ( " + command + " ) >/dev/null 2>&1";
  int status = std::system(text.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string Words(size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    int len = 2 + static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k) w += static_cast<char>('a' + rng() % 12);
    words.push_back(w);
  }
  std::string out;
  while (out.size() < bytes) {
    out += words[rng() % words.size()];
    out += (rng() % 13 == 0) ? '\n' : ' ';
  }
  out.resize(bytes);
  return out;
}

std::string RandomBytes(size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(bytes, '\0');
  for (char &c : out) c = static_cast<char>(rng());
  return out;
}

std::string Bzip2Compress(const std::string &data, int level) {
  std::string out(data.size() + data.size() / 100 + 1024, '\0');
  auto size = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(data.data()),
                                     static_cast<unsigned>(data.size()), level, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

void Put16(std::string &out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

namespace {
// id, size, basic header, its CRC-32, no extended header.
void Header(std::string &out, const std::string &basic) {
  out += "\x60\xEA";
  Put16(out, static_cast<uint16_t>(basic.size()));
  out += basic;
  Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(basic.data()), basic.size())));
  Put16(out, 0);
}
}  // namespace

std::string MakeStoredArj(const std::vector<ArjMember> &members, uint8_t mainHostOs) {
  std::string out;
  std::string main;
  main += static_cast<char>(30);
  main += static_cast<char>(11);  // version
  main += static_cast<char>(1);   // needed to extract
  main += static_cast<char>(mainHostOs);
  main += static_cast<char>(0x10);
  main += static_cast<char>(0);   // security version
  main += static_cast<char>(2);   // main header
  main += static_cast<char>(0);
  Put32(main, 0x5A8F6000);
  Put32(main, 0x5A8F6000);
  Put32(main, 0);
  Put32(main, 0);
  Put16(main, 0);
  Put16(main, 0);
  Put16(main, 0);
  main += std::string("made.arj") + '\0' + '\0';
  Header(out, main);
  for (const ArjMember &m : members) {
    std::string h;
    h += static_cast<char>(30);
    h += static_cast<char>(11);
    h += static_cast<char>(1);
    h += static_cast<char>(m.hostOs);
    h += static_cast<char>(m.flags);
    h += static_cast<char>(0);  // stored
    h += static_cast<char>(m.fileType);
    h += static_cast<char>(0);
    Put32(h, m.stamp);
    Put32(h, static_cast<uint32_t>(m.data.size()));
    Put32(h, static_cast<uint32_t>(m.data.size()));
    Put32(h, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(m.data.data()), m.data.size())));
    Put16(h, 0);
    Put16(h, m.accessMode);
    Put16(h, 0);
    h += m.rawName + '\0' + '\0';
    Header(out, h);
    out += m.data;
  }
  out += "\x60\xEA";
  Put16(out, 0);
  return out;
}

}  // namespace zt::test
