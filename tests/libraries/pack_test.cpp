// The packing libraries through their C functions, as the program calls them: every archive they write is
// unpacked by independent tools and by our own reading library and compared with the source tree, bytes,
// names, folders, links and times; and what must fail fails without leaving anything behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <random>

#include "library_test_support.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

constexpr time_t kBaseTime = 1700000000;  // even: DOS times keep two-second steps

std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "日本語のテキストと ascii text line " + std::to_string(s.size()) + "\n";
  return s.substr(0, n);
}

void SetTime(const std::string &path, time_t t) {
  timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Modification times of the regular files under root, by relative name.
std::map<std::string, time_t> FileTimes(const std::string &root) {
  std::map<std::string, time_t> times;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      times[fs::relative(it->path(), root).generic_string()] = st.st_mtime;
  }
  return times;
}

uint32_t ModeOf(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

struct Reader {
  std::string name;
  std::string command;        // ARCH and OUT replaced; run with LC_ALL=C.UTF-8
  std::string tool;           // skipped with a message when missing; "" for our own library
  bool linksAsFiles = false;  // writes a link as a file holding its target
  bool keepsModes = true;     // restores permissions
  std::string ours;           // our library's file and prefix ("UnZip32.so:UnZip")
  bool keepsTimes = true;     // restores modification times
};

struct Format {
  std::string name;
  std::string library, prefix, switches, suffix;
  bool links = true;         // the format holds links
  bool emptyFolders = true;  // and folders of their own
  std::vector<Reader> readers;
};

const std::vector<Format> &Formats() {
  static const std::vector<Format> formats = {
      {"zip", "Zip32j.so", "Zip", "-r", ".zip", true, true,
       {{"unzip", "unzip -qq ARCH -d OUT", "unzip"},
        {"bsdtar", "bsdtar -xf ARCH -C OUT", "bsdtar"},
        {"7zz", "7zz x -y -bd -snl -oOUT ARCH >/dev/null", "7zz"},
        {"python_zipfile_cp932",
         "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], metadata_encoding=\"cp932\")."
         "extractall(sys.argv[2])' ARCH OUT",
         "python3", true, false, "", false},
        {"UnZip32", "-x", "", false, true, "UnZip32.so:UnZip"}}},
      {"tar", "Tar32.so", "Tar", "-cvf", ".tar", true, true,
       {{"gnu_tar", "tar -xf ARCH -C OUT", "tar"},
        {"bsdtar", "bsdtar -xf ARCH -C OUT", "bsdtar"},
        {"7zz", "7zz x -y -bd -snl -oOUT ARCH >/dev/null", "7zz"},
        {"python_tarfile", "python3 -c 'import sys, tarfile; tarfile.open(sys.argv[1]).extractall(sys.argv[2])' ARCH OUT",
         "python3"},
        {"Tar32", "-x", "", false, true, "Tar32.so:Tar"}}},
      {"tar.gz", "Tar32.so", "Tar", "-czf", ".tgz", true, true,
       {{"gnu_tar_gzip", "tar -xzf ARCH -C OUT", "tar"},
        {"bsdtar", "bsdtar -xf ARCH -C OUT", "bsdtar"},
        {"7zz", "7zz x -so ARCH | 7zz x -si -ttar -y -bd -snl -oOUT >/dev/null", "7zz"},
        {"python_tarfile", "python3 -c 'import sys, tarfile; tarfile.open(sys.argv[1]).extractall(sys.argv[2])' ARCH OUT",
         "python3"},
        {"Tar32", "-x", "", false, true, "Tar32.so:Tar"}}},
      {"tar.bz2", "Tar32.so", "Tar", "-cBf", ".tbz", true, true,
       {{"gnu_tar_bzip2", "tar -xjf ARCH -C OUT", "tar"},
        {"bsdtar", "bsdtar -xf ARCH -C OUT", "bsdtar"},
        {"7zz", "7zz x -so ARCH | 7zz x -si -ttar -y -bd -snl -oOUT >/dev/null", "7zz"},
        {"python_tarfile", "python3 -c 'import sys, tarfile; tarfile.open(sys.argv[1]).extractall(sys.argv[2])' ARCH OUT",
         "python3"},
        {"Tar32", "-x", "", false, true, "Tar32.so:Tar"}}},
      {"cab", "Cab32.so", "Cab", "-a -r", ".cab", false, false,
       {{"cabextract", "cabextract -q -d OUT ARCH", "cabextract", false, false},
        {"gcab", "gcab -x -C OUT ARCH", "gcab", false, false, "", false},
        {"7zz", "7zz x -y -bd -oOUT ARCH >/dev/null", "7zz", false, false},
        {"bsdtar", "bsdtar -xf ARCH -C OUT", "bsdtar", false, false},
        {"Cab32", "-x", "", false, false, "Cab32.so:Cab"}}},
  };
  return formats;
}

class Packing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_root = m_dir.path().toStdString();
    m_src = m_root + "/src";
    m_previous = fs::current_path();
  }
  void TearDown() override { fs::current_path(m_previous); }

  // A dropped folder of photos and documents with Japanese names (表's second CP932 byte is a backslash),
  // a name outside CP932, an empty folder, an empty file, a read-only and an executable file, a link below
  // the folder that points out of it, and files big enough to be cut into parts.
  void MakeTree() {
    fs::create_directories(m_src + "/写真/空");
    fs::create_directories(m_src + "/写真/旅行/京都");
    WriteFile(m_src + "/写真/夏.jpg", RandomBytes(3 * 1024 * 1024 + 12345, 1));
    WriteFile(m_src + "/写真/表.txt", Text(2 * 1024 * 1024 + 777));
    WriteFile(m_src + "/写真/旅行/京都/寺.txt", Text(5000));
    // A path past the 100 bytes of a plain tar header.
    const std::string longFolder = m_src + "/写真/とても長い名前のフォルダはタールの古い見出しには入りきらない";
    fs::create_directories(longFolder);
    WriteFile(longFolder + "/そしてその中のファイルの名前もかなり長い.txt", "long");
    WriteFile(m_src + "/ｶﾀｶﾅ.txt", "half-width katakana");
    WriteFile(m_src + "/한국어.txt", "a name outside code page 932");
    WriteFile(m_src + "/empty.bin", "");
    WriteFile(m_src + "/readonly.txt", "do not change");
    WriteFile(m_src + "/tool.sh", "#!/bin/sh\necho hi\n");
    WriteFile(m_src + "/outside.txt", "not dropped");
    // A link inside the tree: 7-Zip refuses to write one that points out of the folder it unpacks into.
    fs::create_symlink("旅行/京都/寺.txt", m_src + "/写真/link");
    chmod((m_src + "/readonly.txt").c_str(), 0444);
    chmod((m_src + "/tool.sh").c_str(), 0755);
    time_t t = kBaseTime;
    for (const auto &[name, bytes] : TreeOf(m_src)) {
      (void)bytes;
      SetTime(m_src + "/" + name, t);
      t += 2 * 3600 + 2;
    }
    WriteFile(m_root + "/list", "\"写真/*.*\"\r\n\"ｶﾀｶﾅ.txt\"\r\n\"한국어.txt\"\r\n\"empty.bin\"\r\n\"readonly.txt\"\r\n"
                                "\"tool.sh\"\r\n");
  }

  // What a reader of format should give: the tree without the file that was not dropped, less what the
  // format cannot hold, in the form the reader writes it.
  std::map<std::string, std::string> Expected(const Format &format, const Reader &reader) const {
    std::map<std::string, std::string> want;
    for (auto [name, bytes] : TreeOf(m_src)) {
      if (name == "outside.txt") continue;
      if (bytes.starts_with("-> ")) {
        if (!format.links) continue;
        if (reader.linksAsFiles) bytes = bytes.substr(3);
      }
      want[name] = bytes;
    }
    // Without folder entries only the folders that hold something come back.
    if (!format.emptyFolders) {
      for (auto it = want.begin(); it != want.end();) {
        auto next = std::next(it);
        const bool folder = it->first.ends_with("/");
        const bool holdsSomething = next != want.end() && next->first.starts_with(it->first);
        it = folder && !holdsSomething ? want.erase(it) : next;
      }
    }
    return want;
  }

  // Packs with format's library; the result of the call.
  // answers: what the person at the progress window does ("cancel-progress").
  int Pack(const Format &format, const std::string &archive, const std::string &list, std::string_view answers = "") {
    auto library = Archiver::load(format.library, format.prefix);
    EXPECT_TRUE(library) << format.library << " is not built";
    if (!library) return -1;
    std::optional<ScopedAnswers> person;
    if (!answers.empty()) person.emplace(library->functions(), answers);
    fs::current_path(m_src);  // the run makes the items' folder the current one
    int r = library->run(format.switches + " " + Q(archive) + " " + Q("@" + list));
    m_output = library->output();
    fs::current_path(m_previous);
    EXPECT_EQ(library->running(), 0) << "not busy after the call";
    return r;
  }

  // Unpacks archive with reader into a fresh folder; "" on success, else why not.
  std::string Unpack(const Reader &reader, const std::string &archive, const std::string &out) {
    fs::create_directories(out);
    if (!reader.ours.empty()) {
      size_t colon = reader.ours.find(':');
      auto library = Archiver::load(reader.ours.substr(0, colon), reader.ours.substr(colon + 1));
      if (!library) return reader.ours + " is not built";
      int r = library->run(reader.command + " " + Q(archive) + " " + Q(out + "/"));
      return r == 0 ? "" : "result " + std::to_string(r) + ": " + library->output();
    }
    std::string command = reader.command;
    for (auto [from, to] : {std::pair{std::string("ARCH"), Sh(archive)}, std::pair{std::string("OUT"), Sh(out)}})
      for (size_t at; (at = command.find(from)) != std::string::npos;) command.replace(at, from.size(), to);
    int r = Shell("cd " + Sh(m_root) + " && LC_ALL=C.UTF-8 " + command);
    return r == 0 ? "" : "exit status " + std::to_string(r);
  }

  QTemporaryDir m_dir;
  std::string m_root, m_src, m_output;
  fs::path m_previous;
};

class EveryFormat : public Packing, public ::testing::WithParamInterface<Format> {};

TEST_P(EveryFormat, IndependentToolsAndOurReaderGiveBackTheTree) {
  const Format &format = GetParam();
  MakeTree();
  const std::string archive = m_root + "/~zt" + format.suffix;
  ASSERT_EQ(Pack(format, archive, m_root + "/list"), 0) << m_output;
  EXPECT_EQ(TemporaryLeftovers(m_root), 0);
  const auto sourceTimes = FileTimes(m_src);
  int readers = 0;
  for (const Reader &reader : format.readers) {
    SCOPED_TRACE(format.name + " read by " + reader.name);
    if (!reader.tool.empty() && !HaveTool(reader.tool)) {
      std::cout << "[ SKIPPED  ] " << reader.name << ": " << reader.tool << " is not installed\n";
      continue;
    }
    const std::string out = m_root + "/out_" + reader.name;
    ASSERT_EQ(Unpack(reader, archive, out), "");
    auto got = TreeOf(out);
    auto want = Expected(format, reader);
    EXPECT_EQ(TreeDifference(got, want), "") << "names, folders, links and bytes as in the source tree";
    size_t timed = 0;
    for (const auto &[name, time] : FileTimes(out)) {
      // Links that come back as files have no time of their own to compare.
      if (reader.keepsTimes && sourceTimes.count(name)) {
        EXPECT_EQ(time, sourceTimes.at(name)) << name << ": modification time";
        ++timed;
      }
    }
    if (reader.keepsTimes) {
      EXPECT_EQ(timed, sourceTimes.size() - 1) << "every dropped file's time compared";
    }
    if (reader.keepsModes) {
      EXPECT_EQ(ModeOf(out + "/tool.sh") & 0100, 0100u) << "executable bit kept";
      EXPECT_EQ(ModeOf(out + "/readonly.txt") & 0200, 0u) << "read-only kept";
    }
    ++readers;
  }
  EXPECT_GE(readers, 3) << "at least two independent tools and our own reader";
}

INSTANTIATE_TEST_SUITE_P(Libraries, EveryFormat, ::testing::ValuesIn(Formats()),
                         [](const auto &info) {
                           std::string n = info.param.name;
                           for (char &c : n)
                             if (c == '.') c = '_';
                           return n;
                         });

// Failures of every packer: nothing replaced, nothing half-written left.
TEST_F(Packing, FailuresLeaveNoArchiveAndReplaceNothing) {
  MakeTree();
  WriteFile(m_root + "/missing", "\"写真/*.*\"\r\n\"no such file\"\r\n");
  WriteFile(m_root + "/upwards", "\"../outside.txt\"\r\n");
  WriteFile(m_root + "/absolute", "\"" + m_src + "/tool.sh\"\r\n");
  WriteFile(m_root + "/not_quoted", "tool.sh\r\n");
  WriteFile(m_root + "/empty", "");
  for (const Format &format : Formats()) {
    if (format.name == "tar") continue;  // same library and code path as tar.gz, tar.bz2
    SCOPED_TRACE(format.name);
    const std::string archive = m_root + "/~zt" + format.suffix;
    for (const char *list : {"missing", "upwards", "absolute", "not_quoted", "empty", "nonexistent_list"}) {
      EXPECT_NE(Pack(format, archive, m_root + "/" + list), 0) << list;
      EXPECT_FALSE(fs::exists(archive)) << list;
    }
    WriteFile(archive, "someone's file");
    EXPECT_NE(Pack(format, archive, m_root + "/list"), 0) << "an existing file at the archive's path";
    EXPECT_EQ(ReadFile(archive), "someone's file");
    fs::remove(archive);
    EXPECT_EQ(Pack(format, archive, m_root + "/list", "cancel-progress"), 0x8008) << "cancelled";
    EXPECT_FALSE(fs::exists(archive)) << "no half archive after a cancel";
    EXPECT_EQ(TemporaryLeftovers(m_root), 0);
  }
}

// A FIFO below a dropped folder is skipped without being opened (opening it would block the call).
TEST_F(Packing, SkipsFifosWithoutOpeningThem) {
  fs::create_directories(m_src + "/d");
  WriteFile(m_src + "/d/a.txt", "a");
  ASSERT_EQ(mkfifo((m_src + "/d/fifo").c_str(), 0600), 0);
  WriteFile(m_root + "/list", "\"d/*.*\"\r\n");
  for (const Format &format : Formats()) {
    const std::string archive = m_root + "/fifo" + format.suffix;
    EXPECT_EQ(Pack(format, archive, m_root + "/list"), 0) << format.name << ": " << m_output;
    EXPECT_NE(m_output.find("d/fifo"), std::string::npos) << format.name << ": the skip is told";
    EXPECT_TRUE(fs::exists(archive)) << format.name;
  }
}

// More members than 16 bits count: ZIP writes zip64 end records that the readers take (and, with names
// this long, a central directory of over 16 MiB, which waits in a temporary file meanwhile); a cabinet
// cannot hold them and says so instead of writing a damaged one.
TEST_F(Packing, SixtyFiveThousandFilesNeedZip64AndAreMoreThanACabinetHolds) {
  fs::create_directories(m_src + "/many");
  const std::string suffix = "_とても長い日本語の名前を持つファイルなので中央ディレクトリはかなり大きくなりますね.txt";
  for (int i = 0; i < 65536; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", i);
    WriteFile(m_src + "/many/" + number + suffix, "");
  }
  WriteFile(m_root + "/list", "\"many/*.*\"\r\n");
  const Format &zip = Formats()[0];
  const Format &cab = Formats().back();
  ASSERT_EQ(Pack(zip, m_root + "/many.zip", m_root + "/list"), 0) << m_output;
  for (const char *reader : {"bsdtar", "UnZip32"}) {
    for (const Reader &r : zip.readers) {
      if (r.name != reader) continue;
      const std::string out = m_root + "/out_" + r.name;
      ASSERT_EQ(Unpack(r, m_root + "/many.zip", out), "") << reader;
      EXPECT_EQ(TreeOf(out).size(), 65537u) << reader << ": the folder and all its files";
      fs::remove_all(out);
    }
  }
  EXPECT_EQ(Pack(cab, m_root + "/many.cab", m_root + "/list"), 0x8005);
  EXPECT_NE(m_output.find("65 535"), std::string::npos) << m_output;
  EXPECT_FALSE(fs::exists(m_root + "/many.cab"));
  EXPECT_EQ(TemporaryLeftovers(m_root), 0);
}

// A cabinet's names that are not ASCII are UTF-8 with the cabinet's UTF-8 attribute (0x80 in the file
// record's attributes), folders separated by backslashes.
TEST_F(Packing, ACabinetNamesItsMembersInUtf8WithItsAttribute) {
  fs::create_directories(m_src + "/写真");
  WriteFile(m_src + "/写真/夏.jpg", "summer");
  WriteFile(m_src + "/plain.txt", "ascii");
  WriteFile(m_root + "/list", "\"写真/*.*\"\r\n\"plain.txt\"\r\n");
  ASSERT_EQ(Pack(Formats().back(), m_root + "/names.cab", m_root + "/list"), 0) << m_output;
  const std::string raw = ReadFile(m_root + "/names.cab");
  const size_t utf8 = raw.find(std::string("写真\\夏.jpg") + '\0');
  const size_t ascii = raw.find(std::string("plain.txt") + '\0');
  ASSERT_NE(utf8, std::string::npos) << "the UTF-8 name with a backslash separator";
  ASSERT_NE(ascii, std::string::npos);
  // The attributes are the two bytes before the name.
  EXPECT_EQ(static_cast<uint8_t>(raw[utf8 - 2]) & 0x80, 0x80) << "UTF-8 attribute on the Japanese name";
  EXPECT_EQ(static_cast<uint8_t>(raw[ascii - 2]) & 0x80, 0) << "none on an ASCII name";
}

// Sizes past 4 GiB: ZIP writes zip64 sizes, the local header's patched once the data is written, that
// unzip reads from the central directory and bsdtar from the local header as it streams (it skips the
// data by that size); a cabinet refuses a file larger than one of its folders holds. The file is sparse,
// so the test costs no disk; the data's CRC across parts is checked on the smaller files of EveryFormat.
TEST_F(Packing, FilesPastFourGigabytes) {
  fs::create_directories(m_src);
  const std::string big = m_src + "/big.img";
  WriteFile(big, "start");
  const uint64_t size = (4ull << 30) + 12345;
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(size)), 0);
  WriteFile(m_root + "/list", "\"big.img\"\r\n");
  ASSERT_EQ(Pack(Formats()[0], m_root + "/big.zip", m_root + "/list"), 0) << m_output;
  const std::string listing = m_root + "/listing.txt";
  for (const std::string &lister : {std::string("unzip -l ") + Sh(m_root + "/big.zip"),
                                    "bsdtar -tvf - < " + Sh(m_root + "/big.zip")}) {
    if (!HaveTool(lister.substr(0, lister.find(' ')))) {
      std::cout << "[ SKIPPED  ] " << lister << ": not installed\n";
      continue;
    }
    ASSERT_EQ(Shell(lister + " > " + Sh(listing)), 0) << lister;
    EXPECT_NE(ReadFile(listing).find(std::to_string(size)), std::string::npos) << lister << ": " << ReadFile(listing);
  }
  auto unzip = Archiver::load("UnZip32.so", "UnZip");
  ASSERT_TRUE(unzip);
  EXPECT_NE(unzip->check(m_root + "/big.zip", 0), 0) << "our reader takes the zip64 records";
  EXPECT_EQ(Pack(Formats().back(), m_root + "/big.cab", m_root + "/list"), 0x8005);
  EXPECT_NE(m_output.find("larger than a cabinet holds"), std::string::npos) << m_output;
  EXPECT_FALSE(fs::exists(m_root + "/big.cab"));
  EXPECT_EQ(TemporaryLeftovers(m_root), 0);
}

// A backslash of a Linux name would be a folder separator in a cabinet: refused, not silently changed.
TEST_F(Packing, ACabinetRefusesABackslashInAName) {
  fs::create_directories(m_src);
  WriteFile(m_src + "/a\\b.txt", "x");
  WriteFile(m_root + "/list", "\"a\\b.txt\"\r\n");
  EXPECT_EQ(Pack(Formats().back(), m_root + "/bs.cab", m_root + "/list"), 0x8005);
  EXPECT_FALSE(fs::exists(m_root + "/bs.cab"));
  ASSERT_EQ(Pack(Formats()[0], m_root + "/bs.zip", m_root + "/list"), 0) << "ZIP and tar keep it as a character";
}

}  // namespace
