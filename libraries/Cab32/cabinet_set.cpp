#include "libraries/Cab32/cabinet_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <mspack.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "libraries/Cab32/mszip_folder.h"
#include "libraries/codecs/file_stream.h"
#include "libraries/kit/member_names.h"

namespace zt::cab {
namespace {

// The one name under which libmspack may open something for writing: the sink of the member being decoded.
constexpr const char *kSinkName = "\x01zt-sink";
// A set longer than this is taken as a loop or a trap.
constexpr int kMaxCabinets = 1000;
// Bigger input buffers than libmspack's 4 KiB default: fewer reads on big cabinets.
constexpr int kInputBufferBytes = 64 * 1024;

struct Handle {
  int fd = -1;
  Sink *sink = nullptr;
  bool *sinkFailed = nullptr;
  off_t base = 0;  // where the cabinet starts in its file (after a self-extractor's program)
};

// A self-extracting cabinet is a Windows program ("MZ") with the cabinet after it; its header is looked for
// in the first bytes only, and must hold together, so that a program merely containing the bytes "MSCF" is
// not taken for one. Files that do not start with "MZ" are never searched: a tar or zip holding a cabinet is
// not a cabinet.
constexpr off_t kStubScanLimit = 8 << 20;

off_t FindCabinetAfterStub(const std::string &path) {
  uint64_t fileSize = 0;
  int fd = codecs::OpenRegularFile(path, &fileSize);
  if (fd < 0) return -1;
  const off_t end = static_cast<off_t>(fileSize);
  off_t found = -1;
  std::vector<unsigned char> buffer(64 * 1024 + 36);
  if (pread(fd, buffer.data(), 2, 0) == 2 && buffer[0] == 'M' && buffer[1] == 'Z') {
    auto le32 = [](const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; };
    for (off_t at = 2; found < 0 && at < std::min<off_t>(end, kStubScanLimit); at += 64 * 1024) {
      ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
      if (n < 36) break;
      for (ssize_t i = 0; i + 36 <= n && found < 0; ++i) {
        const unsigned char *h = buffer.data() + i;
        if (h[0] != 'M' || h[1] != 'S' || h[2] != 'C' || h[3] != 'F') continue;
        off_t start = at + i;
        uint32_t size = le32(h + 8), files = le32(h + 16);
        uint16_t folders = static_cast<uint16_t>(h[26] | h[27] << 8), count = static_cast<uint16_t>(h[28] | h[29] << 8);
        if (le32(h + 4) == 0 && size >= 36 && size <= end - start && files >= 36 && files < size &&
            h[25] == 1 && folders > 0 && count > 0)
          found = start;
      }
    }
  }
  ::close(fd);
  return found;
}

}  // namespace

// libmspack's view of files. It must stay the first member so that libmspack's self pointer is ours.
// Every callback accepts a null handle: libmspack reads through one for some malformed cabinets (files in
// folders that continue into cabinets it does not have), and a -1 there becomes an error, not a crash.
struct CabinetSet::System {
  mspack_system base{};
  Sink *sink = nullptr;
  bool sinkFailed = false;
  std::map<std::string, off_t> bases;  // cabinets that start after a program

  System() {
    base.open = &System::open;
    base.close = &System::close;
    base.read = &System::read;
    base.write = &System::write;
    base.seek = &System::seek;
    base.tell = &System::tell;
    base.message = &System::message;
    base.alloc = [](mspack_system *, size_t bytes) { return std::malloc(bytes); };
    base.free = [](void *p) { std::free(p); };
    base.copy = [](void *src, void *dest, size_t bytes) { std::memmove(dest, src, bytes); };
    base.null_ptr = nullptr;
  }

  static mspack_file *open(mspack_system *self, const char *name, int mode) {
    auto *system = reinterpret_cast<System *>(self);
    if (mode == MSPACK_SYS_OPEN_WRITE) {
      if (std::strcmp(name, kSinkName) != 0 || system->sink == nullptr) return nullptr;
      return reinterpret_cast<mspack_file *>(new Handle{-1, system->sink, &system->sinkFailed});
    }
    if (mode != MSPACK_SYS_OPEN_READ) return nullptr;
    // Only regular files are read; a FIFO under the name cannot hang us.
    int fd = codecs::OpenRegularFile(name);
    if (fd < 0) return nullptr;
    auto known = system->bases.find(name);
    off_t offset = known == system->bases.end() ? 0 : known->second;
    if (offset != 0 && lseek(fd, offset, SEEK_SET) != offset) {
      ::close(fd);
      return nullptr;
    }
    return reinterpret_cast<mspack_file *>(new Handle{fd, nullptr, nullptr, offset});
  }
  static void close(mspack_file *file) {
    auto *handle = reinterpret_cast<Handle *>(file);
    if (handle == nullptr) return;
    if (handle->fd >= 0) ::close(handle->fd);
    delete handle;
  }
  static int read(mspack_file *file, void *buffer, int bytes) {
    auto *handle = reinterpret_cast<Handle *>(file);
    if (handle == nullptr || handle->fd < 0 || bytes < 0) return -1;
    // libmspack takes a short read for the end of the file: only stop early at the real end.
    int done = 0;
    while (done < bytes) {
      ssize_t n = ::read(handle->fd, static_cast<char *>(buffer) + done, static_cast<size_t>(bytes - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<int>(n);
    }
    return done;
  }
  static int write(mspack_file *file, void *buffer, int bytes) {
    auto *handle = reinterpret_cast<Handle *>(file);
    if (handle == nullptr || handle->sink == nullptr || bytes < 0) return -1;
    if (!handle->sink->write(static_cast<const uint8_t *>(buffer), static_cast<size_t>(bytes))) {
      *handle->sinkFailed = true;
      return -1;
    }
    return bytes;
  }
  static int seek(mspack_file *file, off_t offset, int mode) {
    auto *handle = reinterpret_cast<Handle *>(file);
    if (handle == nullptr || handle->fd < 0) return -1;
    int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    if (whence == SEEK_SET) offset += handle->base;
    off_t at = lseek(handle->fd, offset, whence);
    return at < handle->base ? -1 : 0;
  }
  static off_t tell(mspack_file *file) {
    auto *handle = reinterpret_cast<Handle *>(file);
    return handle == nullptr || handle->fd < 0 ? -1 : lseek(handle->fd, 0, SEEK_CUR) - handle->base;
  }
  // libmspack's warnings are in English for a console; the outcome of each call says what matters.
  static void message(mspack_file *, const char *, ...) {}
};

std::string NextCabinetCandidate(const std::string &current, const std::string &nextName) {
  if (nextName.empty() || nextName == "." || nextName == ".." || nextName.find('/') != std::string::npos ||
      nextName.find('\\') != std::string::npos || nextName.find('\0') != std::string::npos)
    return {};
  auto slash = current.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : current.substr(0, slash + 1);
  return folder + nextName;
}

namespace {

bool IsRegularFile(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The next cabinet of a set, beside the current one: its name as written (CP932 names decoded to the UTF-8
// name a copy on this machine has), else the same name in another case, as Windows would find it.
std::string FindNextCabinet(const std::string &current, const char *rawNext) {
  if (rawNext == nullptr) return {};
  std::string raw(rawNext);
  kit::DecodedName decoded = kit::DecodeMemberName(raw, kit::NameOrigin::Auto, false);
  for (const std::string &name : {decoded.name, raw}) {
    std::string candidate = NextCabinetCandidate(current, name);
    if (!candidate.empty() && IsRegularFile(candidate)) return candidate;
  }
  std::string wanted = NextCabinetCandidate(current, decoded.name);
  if (wanted.empty()) return {};
  std::string folder = wanted.substr(0, wanted.size() - decoded.name.size());
  DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (dirent *entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, decoded.name.c_str()) == 0 && IsRegularFile(folder + entry->d_name)) {
      found = folder + entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

CabinetSet::CabinetSet() : m_system(std::make_unique<System>()) {
  int selfTest = 0;
  MSPACK_SYS_SELFTEST(selfTest);
  if (selfTest == MSPACK_ERR_OK)
    m_decompressor = mspack_create_cab_decompressor(reinterpret_cast<mspack_system *>(m_system.get()));
  if (m_decompressor != nullptr) {
    // Damage is reported, never repaired or skipped over.
    m_decompressor->set_param(m_decompressor, MSCABD_PARAM_FIXMSZIP, 0);
    m_decompressor->set_param(m_decompressor, MSCABD_PARAM_SALVAGE, 0);
    m_decompressor->set_param(m_decompressor, MSCABD_PARAM_DECOMPBUF, kInputBufferBytes);
  }
}

CabinetSet::~CabinetSet() {
  if (m_decompressor != nullptr) {
    for (mscabd_cabinet *cab : m_unjoined) m_decompressor->close(m_decompressor, cab);
    if (m_first != nullptr) m_decompressor->close(m_decompressor, m_first);
    mspack_destroy_cab_decompressor(m_decompressor);
  }
}

OpenResult CabinetSet::open(const std::string &path, bool wholeSet) {
  if (m_decompressor == nullptr || m_first != nullptr) return OpenResult::Unreadable;
  if (!IsRegularFile(path)) return OpenResult::Unreadable;
  m_paths.push_back(std::make_unique<std::string>(path));
  m_first = m_decompressor->open(m_decompressor, m_paths.back()->c_str());
  off_t base = 0;
  if (m_first == nullptr && m_decompressor->last_error(m_decompressor) == MSPACK_ERR_SIGNATURE &&
      (base = FindCabinetAfterStub(path)) > 0) {
    m_system->bases[path] = base;
    m_first = m_decompressor->open(m_decompressor, m_paths.back()->c_str());
  }
  if (m_first == nullptr) {
    int error = m_decompressor->last_error(m_decompressor);
    return error == MSPACK_ERR_OPEN || error == MSPACK_ERR_READ || error == MSPACK_ERR_SEEK ? OpenResult::Unreadable
                                                                                            : OpenResult::NotCabinet;
  }
  if (wholeSet) {
    if (m_first->flags & MSCAB_HDR_PREVCAB) return OpenResult::LaterPart;
    std::set<std::string> seen;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) seen.insert(resolved);
    mscabd_cabinet *last = m_first;
    std::string lastPath = path;
    for (int count = 1; last->flags & MSCAB_HDR_NEXTCAB; ++count) {
      std::string nextPath = FindNextCabinet(lastPath, last->nextname);
      if (nextPath.empty() || count >= kMaxCabinets) return OpenResult::MissingPart;
      if (realpath(nextPath.c_str(), resolved) == nullptr || !seen.insert(resolved).second)
        return OpenResult::MissingPart;
      m_paths.push_back(std::make_unique<std::string>(nextPath));
      mscabd_cabinet *next = m_decompressor->open(m_decompressor, m_paths.back()->c_str());
      if (next == nullptr) return OpenResult::MissingPart;
      // A cabinet of another set under the expected name must not be spliced in.
      if (next->set_id != last->set_id || !(next->flags & MSCAB_HDR_PREVCAB) ||
          m_decompressor->append(m_decompressor, last, next) != MSPACK_ERR_OK) {
        m_unjoined.push_back(next);
        return OpenResult::MissingPart;
      }
      last = next;
      lastPath = nextPath;
    }
  }

  std::vector<const void *> folders;
  std::vector<int> types;
  for (auto *folder = m_first->folders; folder != nullptr; folder = folder->next) {
    folders.push_back(folder);
    types.push_back(folder->comp_type);
  }
  // Our own MSZIP reader only for a lone cabinet whose folder table reads the same to both readers.
  if (m_paths.size() == 1 && !(m_first->flags & (MSCAB_HDR_PREVCAB | MSCAB_HDR_NEXTCAB))) {
    auto layout = std::make_unique<CabinetLayout>();
    bool same = ReadCabinetLayout(path, base, *layout) && layout->folders.size() == folders.size();
    for (size_t i = 0; same && i < folders.size(); ++i) same = layout->folders[i].compression == types[i];
    if (same) {
      m_layout = std::move(layout);
      m_mszip = std::make_unique<MszipFolder>();
    }
  }
  for (const mscabd_file *file = m_first->files; file != nullptr; file = file->next) {
    CabMember member;
    member.file = file;
    member.rawName = file->filename != nullptr ? file->filename : "";
    member.utf8Name = (file->attribs & MSCAB_ATTRIB_UTF_NAME) != 0;
    member.length = file->length;
    member.attributes = file->attribs;
    member.year = file->date_y;
    member.month = file->date_m;
    member.day = file->date_d;
    member.hour = file->time_h;
    member.minute = file->time_m;
    member.second = file->time_s;
    auto at = std::find(folders.begin(), folders.end(), static_cast<const void *>(file->folder));
    member.folderIndex = static_cast<int>(at - folders.begin());
    m_totalBytes += file->length;
    m_members.push_back(std::move(member));
  }
  // Within a folder libmspack decodes forwards only; going back restarts the folder from its first block.
  std::stable_sort(m_members.begin(), m_members.end(), [](const CabMember &a, const CabMember &b) {
    if (a.folderIndex != b.folderIndex) return a.folderIndex < b.folderIndex;
    return a.file->offset < b.file->offset;
  });
  return OpenResult::Ok;
}

DecodeResult CabinetSet::decode(const CabMember &member, Sink &sink) {
  if (m_decompressor == nullptr || member.file == nullptr) return DecodeResult::Damaged;
  if (member.file->folder == nullptr) return DecodeResult::Damaged;
  int method = MSCABD_COMP_METHOD(member.file->folder->comp_type);
  if (method != MSCAB_COMP_NONE && method != MSCAB_COMP_MSZIP && method != MSCAB_COMP_QUANTUM &&
      method != MSCAB_COMP_LZX)
    return DecodeResult::Unsupported;
  if (method == MSCAB_COMP_MSZIP && m_mszip && member.folderIndex >= 0 &&
      static_cast<size_t>(member.folderIndex) < m_layout->folders.size()) {
    if (m_mszipFolder != member.folderIndex) {
      if (!m_mszip->open(*m_paths.front(), m_layout->folders[member.folderIndex], m_layout->dataReserve))
        return DecodeResult::Damaged;
      m_mszipFolder = member.folderIndex;
    }
    return m_mszip->read(member.file->offset, member.length, sink);
  }
  m_system->sink = &sink;
  m_system->sinkFailed = false;
  int error = m_decompressor->extract(m_decompressor, const_cast<mscabd_file *>(member.file), kSinkName);
  m_system->sink = nullptr;
  if (m_system->sinkFailed) return DecodeResult::SinkFailed;
  switch (error) {
    case MSPACK_ERR_OK:
      return DecodeResult::Ok;
    case MSPACK_ERR_READ:
      return DecodeResult::Truncated;
    case MSPACK_ERR_WRITE:
      return DecodeResult::SinkFailed;
    default:  // checksum, data format, decrunch, a reopen that failed
      return DecodeResult::Damaged;
  }
}

}  // namespace zt::cab
