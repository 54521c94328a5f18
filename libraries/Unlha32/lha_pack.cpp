// Unlha's packing command (lha_pack.h): the response file's lines, the kit's walk of the items, and the
// LZH writer of the codecs, with the names and attributes that Japanese Windows tools expect.
#include "libraries/Unlha32/lha_pack.h"

#include <sys/stat.h>

#include <optional>
#include <span>
#include <vector>

#include "libraries/codecs/cp932_names.h"
#include "libraries/codecs/lzh_archive_writer.h"
#include "libraries/kit/command_text.h"
#include "libraries/kit/library_entry.h"
#include "libraries/kit/pack_command.h"
#include "libraries/kit/pack_items.h"
#include "libraries/kit/pack_output.h"

namespace zt::unlha {
namespace {

namespace codecs = zt::codecs;

constexpr char kFolderEnd = '\xFF';

// "a" with its switches; nullopt with *why set for anything else.
std::optional<codecs::LzhMethod> ParseAddLine(std::string_view line, std::string *why) {
  auto words = kit::SplitCommandWords(line);
  if (!words || words->empty() || (*words)[0].quoted || (*words)[0].text != "a") {
    *why = "unsupported command: the response file must start with \"a\" and its switches";
    return std::nullopt;
  }
  codecs::LzhMethod method = codecs::LzhMethod::Lh5;
  bool paths = false, recurse = false;
  for (size_t i = 1; i < words->size(); ++i) {
    const kit::CommandWord &w = (*words)[i];
    if (!w.quoted && w.text == "-x1") {
      paths = true;
    } else if (!w.quoted && w.text == "-r2") {
      recurse = true;
    } else if (!w.quoted && w.text == "-o5") {
      method = codecs::LzhMethod::Lh5;
    } else if (!w.quoted && w.text == "-o6") {
      method = codecs::LzhMethod::Lh6;
    } else if (!w.quoted && w.text == "-o7") {
      method = codecs::LzhMethod::Lh7;
    } else {
      *why = "unsupported switch in the response file: " + w.text;
      return std::nullopt;
    }
  }
  if (!paths || !recurse) {
    // Flattened names or items without their folders are not written; saying so beats a different archive.
    *why = "unsupported command: only \"a -x1 -r2\" (folder paths kept, folders recursed) is packed";
    return std::nullopt;
  }
  return method;
}

// 0x2F 0x00 ('/') code units of UTF-16LE become the separator 0xFFFF; one more ends the folder part.
std::string Utf16Folder(std::string utf16) {
  for (size_t i = 0; i + 1 < utf16.size(); i += 2)
    if (utf16[i] == '/' && utf16[i + 1] == '\0') utf16[i] = utf16[i + 1] = kFolderEnd;
  return utf16 + kFolderEnd + kFolderEnd;
}

class ArchiveSink final : public codecs::LzhArchiveSink {
 public:
  explicit ArchiveSink(kit::NewArchiveFile &file) : m_file(file) {}
  bool write(const void *data, size_t size) override { return m_file.write(data, size); }
  bool writeAt(uint64_t offset, const void *data, size_t size) override { return m_file.writeAt(offset, data, size); }
  bool truncate(uint64_t size) override { return m_file.truncate(size); }
  uint64_t size() const override { return m_file.size(); }

 private:
  kit::NewArchiveFile &m_file;
};

class FileSource final : public codecs::ByteSource {
 public:
  long read(uint8_t *buffer, size_t n) override { return file.read(buffer, n); }
  kit::PackFile file;
};

enum class HeaderFate { Written, Skipped, Failed };

// The header of one entry, its method and sizes left to the writer for files.
HeaderFate HeaderFor(const kit::PackEntry &e, codecs::LzhHeader &h, kit::Outcome &outcome) {
  std::string path = e.name;
  if (e.kind == kit::PackKind::Symlink) {
    // A link is its name, '|' and its target, cut into folder and file part at the last '/' of the whole,
    // as LHa for UNIX writes links (and lhasa and libarchive read them).
    const size_t slash = e.name.rfind('/');
    if (e.name.find('|', slash == std::string::npos ? 0 : slash) != std::string::npos) {
      outcome.note(kit::Status::Warning, kit::kResultOk, e.name + ": a link whose name holds '|' is left out");
      return HeaderFate::Skipped;
    }
    path += '|' + e.linkTarget;
  }
  std::string folder = path, file;
  if (e.kind != kit::PackKind::Folder) {
    size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    file = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  if (path.find(kFolderEnd) != std::string::npos) {
    outcome.note(kit::Status::Fatal, kit::kErrorUnsupported,
                 e.name + ": a name with the byte 0xFF cannot be written into an LZH header");
    return HeaderFate::Failed;
  }
  if (!folder.empty()) {
    LzhName f = LzhNamePart(folder);
    for (char &c : f.bytes)
      if (c == '/') c = kFolderEnd;
    h.folder = f.bytes + kFolderEnd;
    if (!f.utf16.empty()) h.folderUtf16 = Utf16Folder(f.utf16);
  }
  LzhName n = LzhNamePart(file);
  h.file = n.bytes;
  h.fileUtf16 = n.utf16;

  h.unixTime = codecs::LzhUnixTime(e.mtime.tv_sec);
  // Windows keeps creation and access times too; the walk knows the modification time only.
  const uint64_t windows = codecs::LzhWindowsTime(e.mtime.tv_sec, e.mtime.tv_nsec);
  h.windowsTimes[0] = h.windowsTimes[1] = h.windowsTimes[2] = windows;
  const uint32_t permissions = e.mode & 0777;
  uint16_t attributes = e.kind == kit::PackKind::Folder ? codecs::kLzhDosFolder : codecs::kLzhDosArchive;
  if (e.kind != kit::PackKind::Symlink && !(permissions & S_IWUSR)) attributes |= codecs::kLzhDosReadOnly;
  h.dosAttributes = attributes;
  switch (e.kind) {
    case kit::PackKind::Folder: h.unixMode = static_cast<uint16_t>(S_IFDIR | permissions); break;
    case kit::PackKind::Symlink: h.unixMode = static_cast<uint16_t>(S_IFLNK | 0777); break;
    case kit::PackKind::File: h.unixMode = static_cast<uint16_t>(S_IFREG | permissions); break;
  }
  if (e.kind != kit::PackKind::File) h.method = "-lhd-";
  return HeaderFate::Written;
}

// The writer stopped: the kit's file, source and progress have noted their own reasons already.
void NoteStop(codecs::LzhWriteError error, const std::string &reason, const std::string &name, kit::Outcome &outcome) {
  if (outcome.stopped()) return;
  switch (error) {
    case codecs::LzhWriteError::Header:
      outcome.note(kit::Status::Fatal, kit::kErrorUnsupported, name + ": the name is too long for an LZH header");
      break;
    case codecs::LzhWriteError::Read:
      outcome.note(kit::Status::Fatal, kit::kErrorArchive, reason.empty() ? name + ": cannot be read" : reason);
      break;
    case codecs::LzhWriteError::Cancelled:
      outcome.note(kit::Status::Fatal, kit::kErrorCancelled, "cancelled");
      break;
    case codecs::LzhWriteError::Write:
    case codecs::LzhWriteError::None:
      outcome.note(kit::Status::Fatal, kit::kErrorWrite, "the archive cannot be written");
      break;
  }
}

void Pack(const kit::PackRequest &request, kit::Interaction &interaction, kit::Outcome &outcome,
          codecs::LzhMethod method) {
  kit::NewArchiveFile file;
  if (!file.create(request.archive, outcome)) return;
  kit::PackProgress progress(interaction, outcome, request.fileBytes);
  ArchiveSink sink(file);
  std::string_view current;
  codecs::LzhArchiveWriter::Options options;
  options.method = method;
  codecs::LzhArchiveWriter writer(sink, options, [&](uint64_t bytes) { return progress.advance(current, bytes); });
  for (const kit::PackEntry &e : request.entries) {
    current = e.name;
    codecs::LzhHeader header;
    HeaderFate fate = HeaderFor(e, header, outcome);
    if (fate == HeaderFate::Failed) return;
    if (fate == HeaderFate::Skipped) continue;
    bool ok;
    if (e.kind == kit::PackKind::File && e.size <= writer.stretchBytes()) {
      // Opened and read on a worker thread, its reason for failing noted when its turn comes.
      ok = writer.addFile(header, e.size, [&request, &e](uint8_t *buffer, size_t size, std::string *why) {
        kit::Outcome quiet;
        kit::PackFile file;
        if (file.open(request.source, e, quiet) && file.readExactly(buffer, size)) return true;
        *why = quiet.text();
        return false;
      });
    } else if (e.kind == kit::PackKind::File) {
      FileSource source;
      if (!source.file.open(request.source, e, outcome)) return;
      ok = writer.addFile(header, e.size, source, [&request, &e, &outcome]() -> std::unique_ptr<codecs::ByteSource> {
        auto again = std::make_unique<FileSource>();
        if (!again->file.open(request.source, e, outcome)) return nullptr;
        return again;
      });
    } else {
      ok = writer.addEntry(header);
    }
    if (!ok) return NoteStop(writer.error(), writer.readFailure(), e.name, outcome);
  }
  if (!writer.finish()) return NoteStop(writer.error(), writer.readFailure(), request.archive, outcome);
  (void)file.commit();
}

}  // namespace

LzhName LzhNamePart(std::string_view utf8) {
  if (!codecs::IsValidUtf8(utf8)) return {std::string(utf8), {}};
  if (auto cp932 = codecs::Utf8ToCp932Exact(utf8)) return {std::move(*cp932), {}};
  return {std::string(utf8), codecs::Utf8ToUtf16le(utf8).value_or(std::string())};
}

bool IsResponseFileCommand(const char *commandLine) {
  if (!commandLine) return false;
  auto words = kit::SplitCommandWords(commandLine);
  return words && words->size() == 1 && words->front().text.size() > 1 && words->front().text[0] == '@';
}

int RunPackCommand(kit::BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                   uint32_t outputSize) {
  return kit::RunCommand(busy, output, outputSize, [&](kit::Outcome &outcome) {
    if (!IsResponseFileCommand(commandLine)) {
      outcome.note(kit::Status::Fatal, kit::kErrorCommand, "malformed command: expected \"@\" and a response file");
      return;
    }
    std::string error;
    auto lines = kit::ReadResponseLines(kit::SplitCommandWords(commandLine)->front().text.substr(1), &error);
    std::optional<codecs::LzhMethod> method;
    std::optional<std::string> archive;
    if (lines && lines->size() >= 2) {
      method = ParseAddLine((*lines)[0], &error);
      archive = kit::QuotedLinePath((*lines)[1]);
      if (method && (!archive || archive->empty())) error = "the response file's second line must be the quoted archive";
    } else if (lines) {
      error = "the response file needs the command, the archive and the items";
    }
    if (!method || !archive || archive->empty()) {
      outcome.note(kit::Status::Fatal, kit::kErrorCommand, error);
      return;
    }
    std::span<const std::string> items(*lines);
    kit::PackListedItems(
        ownerWindow, *archive, {}, items.subspan(2), "UnLha", kit::PackWalkOptions{},
        [m = *method](const kit::PackRequest &r, kit::Interaction &i, kit::Outcome &o) { Pack(r, i, o, m); }, outcome);
  });
}

}  // namespace zt::unlha
