// Hand-written: no installed tool writes these members (devices, links and raw names in ZIP, LZH and RAR),
// and none writes RAR at all.
#include "tests/libraries/fixture_writers.h"

#include <archive.h>
#include <archive_entry.h>
#include <blake2.h>
#include <sys/stat.h>
#include <zlib.h>

#include "tests/codecs/test_support.h"

namespace zt::test {
namespace {

void Put16(std::string &out, size_t at, uint32_t v) {
  out[at] = static_cast<char>(v & 0xff);
  out[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

uint32_t Crc32(const std::string &bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// CRC-16 as LHA uses it (polynomial 0x8005, reflected, initial value 0).
uint16_t Crc16(const std::string &bytes) {
  uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

uint32_t UnixMode(const FixtureMember &m) {
  switch (m.type) {
    case FixtureMember::File: return S_IFREG | m.mode;
    case FixtureMember::Folder: return S_IFDIR | (m.mode | 0111);
    case FixtureMember::Symlink: return S_IFLNK | 0777;
    case FixtureMember::CharDevice: return S_IFCHR | m.mode;
    case FixtureMember::Fifo: return S_IFIFO | m.mode;
  }
  return m.mode;
}

// What the archive stores as the member's data: a file's content, a link's target, nothing else.
std::string Payload(const FixtureMember &m) {
  return m.type == FixtureMember::File || m.type == FixtureMember::Symlink ? m.data : std::string();
}

constexpr uint32_t kDosTime = (45u << 25) | (4u << 21) | (15u << 16) | (12u << 11);  // 2025-04-15 12:00

}  // namespace

std::string MakeTar(const std::vector<FixtureMember> &members, bool gzip) {
  struct archive *a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (gzip) archive_write_add_filter_gzip(a);
  size_t room = 1 << 20;
  for (const FixtureMember &m : members) room += m.data.size() + 4096;
  std::string out(room, '\0');
  size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const FixtureMember &m : members) {
    struct archive_entry *e = archive_entry_new();
    archive_entry_copy_pathname(e, m.name.c_str());
    archive_entry_set_mode(e, UnixMode(m));
    if (m.type == FixtureMember::Symlink) archive_entry_copy_symlink(e, m.data.c_str());
    const std::string data = m.type == FixtureMember::File ? m.data : std::string();
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    if (!data.empty()) archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

std::string MakeZip(const std::vector<FixtureMember> &members, bool utf8Flag) {
  std::string out, directory;
  for (const FixtureMember &m : members) {
    const std::string data = Payload(m);
    const uint32_t crc = Crc32(data);
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint16_t flags = utf8Flag ? 0x0800 : 0;
    auto common = [&](std::string &h) {
      Put16(h, 10);  // version needed
      Put16(h, flags);
      Put16(h, 0);  // stored
      Put32(h, kDosTime);
      Put32(h, crc);
      Put32(h, static_cast<uint32_t>(data.size()));
      Put32(h, static_cast<uint32_t>(data.size()));
      Put16(h, static_cast<uint32_t>(m.name.size()));
      Put16(h, 0);  // extra field
    };
    Put32(out, 0x04034b50);
    common(out);
    out += m.name + data;
    Put32(directory, 0x02014b50);
    Put16(directory, 0x031E);  // made on Unix, version 3.0
    common(directory);
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, UnixMode(m) << 16 | (m.type == FixtureMember::Folder ? 0x10 : 0));
    Put32(directory, offset);
    directory += m.name;
  }
  const uint32_t start = static_cast<uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(members.size()));
  Put16(out, static_cast<uint32_t>(members.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, start);
  Put16(out, 0);
  return out;
}

std::string MakeLzh(const std::vector<FixtureMember> &members) {
  std::string out;
  for (const FixtureMember &m : members) {
    const std::string data = m.type == FixtureMember::File ? m.data : std::string();
    // A link keeps its target in the name: "name|target".
    std::string name = m.type == FixtureMember::Symlink ? m.name + "|" + m.data : m.name;
    std::string folder;
    if (m.type == FixtureMember::Folder) {
      folder = name;
      name.clear();
    } else if (size_t slash = name.rfind('/', name.find('|')); slash != std::string::npos) {
      folder = name.substr(0, slash + 1);
      name = name.substr(slash + 1);
    }
    for (char &c : folder)
      if (c == '/') c = '\xff';
    std::string h;
    Put16(h, 0);  // header size, below
    h += m.type == FixtureMember::Folder || m.type == FixtureMember::Symlink ? "-lhd-" : "-lh0-";
    Put32(h, static_cast<uint32_t>(data.size()));
    Put32(h, static_cast<uint32_t>(data.size()));
    Put32(h, 1744718400);  // 2025-04-15
    h.push_back(0x20);
    h.push_back(2);  // header level
    Put16(h, Crc16(data));
    h.push_back('U');
    auto extended = [&h](uint8_t type, const std::string &bytes) {
      Put16(h, static_cast<uint32_t>(3 + bytes.size()));
      h.push_back(static_cast<char>(type));
      h += bytes;
    };
    const size_t crcAt = h.size() + 3;
    extended(0x00, std::string(2, '\0'));  // the header's CRC, once the rest is known
    extended(0x01, name);
    if (!folder.empty()) extended(0x02, folder);
    std::string mode;
    Put16(mode, UnixMode(m));
    extended(0x50, mode);
    Put16(h, 0);  // no further extended header
    Put16(h, 0, static_cast<uint32_t>(h.size()));
    Put16(h, crcAt, Crc16(h));
    out += h + data;
  }
  out.push_back('\0');
  return out;
}

std::string MakeRar4(const std::vector<FixtureMember> &members, uint8_t hostOs) {
  auto block = [](uint8_t type, uint16_t flags, const std::string &body) {
    std::string h;
    h.push_back(static_cast<char>(type));
    Put16(h, flags);
    Put16(h, static_cast<uint32_t>(7 + body.size()));
    h += body;
    std::string out;
    Put16(out, Crc32(h) & 0xffff);
    return out + h;
  };
  std::string out("Rar!\x1a\x07\x00", 7);
  out += block(0x73, 0, std::string(6, '\0'));
  const bool unix = hostOs == 3;
  for (const FixtureMember &m : members) {
    const std::string data = Payload(m);
    std::string name = m.name;
    if (!unix)
      for (char &c : name)
        if (c == '/') c = '\\';
    std::string body;
    Put32(body, static_cast<uint32_t>(data.size()));  // packed
    Put32(body, static_cast<uint32_t>(data.size()));  // unpacked
    body.push_back(static_cast<char>(hostOs));
    Put32(body, Crc32(data));
    Put32(body, kDosTime);
    body.push_back(29);    // version needed to unpack
    body.push_back(0x30);  // stored
    Put16(body, static_cast<uint32_t>(name.size()));
    Put32(body, unix ? UnixMode(m) : (m.type == FixtureMember::Folder ? 0x10 : 0x20));
    body += name;
    const uint16_t flags = 0x8000 | (m.type == FixtureMember::Folder ? 0x00E0 : 0);
    out += block(0x74, flags, body) + data;
  }
  out += block(0x7B, 0x4000, "");
  return out;
}

std::string MakeRar5(const std::vector<FixtureMember> &members, Rar5Sums sums) {
  const bool blake2 = sums != Rar5Sums::Crc, crc = sums != Rar5Sums::Blake2;
  auto vint = [](std::string &out, uint64_t v) {
    do {
      unsigned char c = v & 0x7f;
      v >>= 7;
      if (v) c |= 0x80;
      out.push_back(static_cast<char>(c));
    } while (v);
  };
  // CRC-32 of the size and the header, the size, the header.
  auto header = [&vint](const std::string &body) {
    std::string sized;
    vint(sized, body.size());
    sized += body;
    std::string out;
    Put32(out, Crc32(sized));
    return out + sized;
  };
  std::string out("Rar!\x1a\x07\x01\x00", 8);
  {
    std::string main;
    vint(main, 1);  // main archive header
    vint(main, 0);  // header flags
    vint(main, 0);  // archive flags
    out += header(main);
  }
  for (const FixtureMember &m : members) {
    const std::string data = Payload(m);
    const bool isFile = m.type == FixtureMember::File;
    std::string extra;
    if (isFile && blake2) {
      std::string record;
      vint(record, 2);  // hash
      vint(record, 0);  // BLAKE2sp
      uint8_t digest[32];
      ::blake2sp(digest, data.data(), nullptr, sizeof digest, data.size(), 0);
      record.append(reinterpret_cast<const char *>(digest), sizeof digest);
      vint(extra, record.size());
      extra += record;
    }
    if (m.type == FixtureMember::Symlink) {
      std::string record;
      vint(record, 5);  // file system redirection
      vint(record, 1);  // a Unix symbolic link
      vint(record, 0);
      vint(record, m.data.size());
      record += m.data;
      vint(extra, record.size());
      extra += record;
    }
    const std::string stored = isFile ? data : std::string();
    std::string body;
    vint(body, 2);  // file header
    vint(body, 0x0002 | (extra.empty() ? 0 : 0x0001));
    if (!extra.empty()) vint(body, extra.size());
    vint(body, stored.size());
    vint(body, (m.type == FixtureMember::Folder ? 0x0001 : 0) | (isFile && crc ? 0x0004 : 0));
    vint(body, stored.size());
    vint(body, UnixMode(m));
    if (isFile && crc) Put32(body, Crc32(stored));
    vint(body, 0);  // stored, version 0
    vint(body, 1);  // Unix
    vint(body, m.name.size());
    body += m.name + extra;
    out += header(body) + stored;
  }
  std::string end;
  vint(end, 5);  // end of archive
  vint(end, 0);
  vint(end, 0);
  out += header(end);
  return out;
}

}  // namespace zt::test
