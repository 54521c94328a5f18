// Extraction and checks through libarchive, shared by the libraries that read with it (Unlha32, UnZip32,
// UnRar32, Tar32). The library says which formats and filters to enable and how names are written; this
// unit reads member by member, streaming (nothing is held beyond one block), writes through OutputFolder,
// and maps libarchive's OK/WARN/FAILED/FATAL onto the kit's status vocabulary. A warning from a data read
// (libarchive's way of reporting a CRC error) fails the member.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libraries/kit/busy.h"
#include "libraries/kit/command_text.h"
#include "libraries/kit/interaction.h"
#include "libraries/kit/member_names.h"
#include "libraries/kit/member_pool.h"
#include "libraries/kit/member_writer.h"
#include "libraries/kit/status.h"

struct archive;
struct archive_entry;

namespace zt::kit {

// A member's data that the library reads and decodes itself, for a compression method libarchive has no
// decoder for; libarchive still gives its header, and everything about writing it stays the driver's.
class OwnMemberData {
 public:
  virtual ~OwnMemberData() = default;
  // Hands the member's bytes to sink in order (sink answers false to stop) and checks them: Whole,
  // OutputFailed when sink stopped it, Other (why says what was wrong) for damage.
  [[nodiscard]] virtual DecodeEnd decode(const std::function<bool(const void *, size_t)> &sink, std::string &why) = 0;
  // How far into the archive file decoding has read, for the progress figure.
  [[nodiscard]] virtual uint64_t position() const = 0;
};

// Checks a member's data as it is read, for the checksums libarchive leaves unchecked (RAR's stored members).
class DataCheck {
 public:
  virtual ~DataCheck() = default;
  virtual void update(const void *data, size_t size) = 0;
  // Asked once every byte was handed over: false when a checksum does not match (why says which).
  [[nodiscard]] virtual bool sound(std::string &why) const = 0;
};

struct ReaderSetup {
  // Enables this library's formats, filters and options on a fresh reader.
  std::function<void(struct archive *)> configure;
  NameOrigin names = NameOrigin::Auto;
  bool dosSeparators = false;  // '\' in names is a folder separator (after the charset conversion)
  // Compressed streams (gzip, bzip2, xz, zstd) are decoded by the kit's stream decoders, beside the walk and
  // the writes, every stream's checksum checked to its very end (libarchive's gzip reader checks no CRC).
  bool ownStreamDecoders = false;
  // Compressed streams carry one checksum for all members, read at the very end (tar.gz, tar.bz2, ...):
  // members are kept under temporary names until the stream ended soundly, so damage anywhere leaves no
  // member of that archive under its final name.
  bool wholeStreamChecksum = false;
  // An uncompressed tar in one file: the walk reads its headers record by record and passes over the
  // members' data, which the pool's workers read by position (and a check does not read at all: only a
  // short file can be wrong with it).
  bool tarDataByPosition = false;
  // The member name of a lone compressed file read with libarchive's raw format.
  std::string rawMemberName;
  // libarchive's raw format takes any file; accept it only for data that came through a decompressor.
  bool rawOnlyWhenCompressed = true;
  // Enables the raw format (and the filters) alone. libarchive's tar reader takes 512 zero bytes at the
  // start for an archive that has already ended; in a compressed stream that is a lone file whose content
  // begins with zeros, read again with this, unless nothing but zeros follow (an empty tarball).
  std::function<void(struct archive *)> configureLoneFile;
  // Mode 0 and extraction: rejects what libarchive opened but is not this library's kind (e.g. raw data
  // without any compression). Called with the first header read.
  std::function<bool(struct archive *, struct archive_entry *)> acceptFirstHeader;
  // Asked for every regular file that is not encrypted, right after its header: an answer replaces
  // libarchive's data reading for that member; null leaves it to libarchive. Not combined with
  // wholeStreamChecksum: such a member is committed as soon as it checked out.
  std::function<std::unique_ptr<OwnMemberData>(struct archive *, struct archive_entry *)> ownData;
  // Asked before ownData for the same members: a decoder of the member's data that may run on any thread
  // (it must not use the reader), so members are decoded side by side by the pool's workers (and checked
  // without libarchive in mode 2); null leaves the member to ownData or libarchive.
  // It sets *broken (at any time before it returns) when its damage would have ended a one-reader walk there.
  std::function<MemberDecode(struct archive *, struct archive_entry *, std::shared_ptr<bool> broken)> parallelData;
  // Corrects what libarchive made of a member, from the library's own reading of the archive: the Unix type
  // libarchive turns into a regular file (ZIP and LZH FIFOs and devices), the name bytes it split before
  // they were converted (RAR 4). Called for every header, before anything is written.
  std::function<void(struct archive *, struct archive_entry *, MemberInfo &)> refine;
  // Asked for every regular member before its data is read, in extraction and check alike: a check of its
  // data, or null.
  std::function<std::unique_ptr<DataCheck>(struct archive *, struct archive_entry *)> dataCheck;
};

// volumes: the archive, followed by the further volumes of a multi-volume set (read in that order).
[[nodiscard]] int ExtractWithLibarchive(const ReaderSetup &setup, const std::vector<std::string> &volumes,
                                        const std::string &folder, Interaction &interaction, Outcome &outcome);

// Mode 0: the first header is readable and accepted. Mode 2 (and any other mode): every member's data is
// read to its end with no warning and no error, and no member is encrypted or of an unknown method; the
// progress window moves (and may cancel, answering false) as in an extraction.
[[nodiscard]] bool CheckWithLibarchive(const ReaderSetup &setup, const std::vector<std::string> &volumes, int mode,
                                       Interaction &interaction);

// The reader a library opens archive with (the archive's name matters to Tar32's lone compressed files).
using SetupFor = std::function<ReaderSetup(const std::string &archive)>;

// The command function of a library that reads one file with one setup: RunExtractCommand extracting
// setup(archive) into the command's folder.
[[nodiscard]] int RunLibarchiveCommand(BusyFlag &busy, uintptr_t ownerWindow, const char *commandLine, char *output,
                                       uint32_t outputSize, std::string_view title,
                                       const std::function<bool(const CommandText &)> &isExtract,
                                       const SetupFor &setup);

// Its check function: RunCheck answering CheckWithLibarchive(setup(path), {path}, mode), with a progress
// window titled title.
[[nodiscard]] int RunLibarchiveCheck(BusyFlag &busy, const char *path, int mode, std::string_view title,
                                     const SetupFor &setup);

}  // namespace zt::kit
