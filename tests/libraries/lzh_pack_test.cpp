// Unlha32's packing command through its C function, as the program calls it: "@" + a response file of
// "a -x1 -r2", the quoted archive and the items, run in the items' folder. Every archive is unpacked by
// lhasa, jlha, bsdtar (hdrcharset=CP932), 7zz and our own Unlha32 and compared with the source byte for
// byte, with the names each tool can show (the table in libraries/Unlha32/README.md); what must fail fails
// with nothing left behind.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "libraries/codecs/cp932_names.h"
#include "libraries/kit/locale_scope.h"
#include "libraries/kit/status.h"
#include "library_test_support.h"

namespace fs = std::filesystem;
using namespace zt::test;

namespace {

constexpr time_t kTime = 1600000000;

std::string Text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "日本語の行と ascii text, line " + std::to_string(i * 7919 % 1000) + "\n";
  return s.substr(0, n);
}

std::string Runs(size_t n) {
  std::mt19937 rng(2);
  std::string s;
  while (s.size() < n) s.append(1 + rng() % 5000, static_cast<char>(rng() % 3));
  return s.substr(0, n);
}

// What a tree holds: files with their bytes, folders (a name ending in '/'), links ("-> target").
using Tree = std::map<std::string, std::string>;

void MakeTree(const std::string &root, const Tree &tree) {
  for (const auto &[name, content] : tree) {
    const fs::path p = fs::path(root) / name;
    if (name.ends_with('/')) {
      fs::create_directories(p);
      continue;
    }
    fs::create_directories(p.parent_path());
    if (content.starts_with("-> ")) {
      fs::create_symlink(content.substr(3), p);
    } else {
      WriteFile(p.string(), content);
      if (name.ends_with(".sh")) fs::permissions(p, fs::perms(0755));
    }
  }
  // Times last: writing a file changes its folder's time.
  for (const auto &[name, content] : tree) {
    timespec times[2] = {{kTime, 0}, {kTime, 0}};
    utimensat(AT_FDCWD, (fs::path(root) / name).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

// Each Japanese file and folder name here has a CP932 trail byte 0x5C (表 95 5C, ソ 83 5C, 能 94 5C).
Tree Cp932Tree() {
  Tree t{
      {"empty.txt", ""},
      {"8KiB.txt", Text(8192)},
      {"64KiB.txt", Text(65536)},
      {"incompressible.bin", RandomBytes(300000, 1)},
      {"runs.bin", Runs(2u << 20)},
      {"stretches.txt", Text(3u << 20)},
      {"表/", ""},
      {"表/ソ.txt", "hyou so\n"},
      {"表/能力/", ""},
      {"表/能力/予定表.csv", Text(5000)},
      {"空のフォルダ/", ""},
      {"exec.sh", "#!/bin/sh\necho hi\n"},  // made executable by MakeTree
  };
  std::string deep = "深い";
  t[deep + "/"] = "";
  for (int i = 0; i < 40; ++i) {
    deep += "/階層" + std::to_string(i);
    t[deep + "/"] = "";
  }
  t[deep + "/底.txt"] = "deep down\n";
  return t;
}

// Names code page 932 cannot hold, alone and beside CP932 ones in the same path.
Tree UnicodeTree() {
  return {
      {"한국어.txt", "ko\n"},           {"😀/", ""},
      {"😀/Ünïcödé €.txt", Text(3000)}, {"表/", ""},
      {"表/한.txt", "mixed\n"},         {"한국/", ""},
      {"한국/表/", ""},                 {"한국/表/x.txt", "cp932 folder below one that is not\n"},
  };
}

Tree LinkTree() {
  return {{"表/", ""}, {"表/ソ.txt", "target\n"}, {"link", "-> 表/ソ.txt"}, {"folder_link", "-> 表"}};
}

// The top-level items of a tree, as the run writes them: folders as "name/*.*".
std::vector<std::string> TopItems(const Tree &tree) {
  std::set<std::string> items;
  for (const auto &[name, content] : tree) {
    size_t slash = name.find('/');
    if (slash == std::string::npos)
      items.insert(name);
    else
      items.insert(name.substr(0, slash) + "/*.*");
  }
  return {items.begin(), items.end()};
}

void WriteResponse(const std::string &path, const std::string &command, const std::string &archive,
                   const std::vector<std::string> &items) {
  std::string text = command + "\r\n\"" + archive + "\"\r\n";
  for (const std::string &item : items) text += "\"" + item + "\"\r\n";
  WriteFile(path, text);
}

class LzhPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_root = m_dir.path().toStdString();
    m_src = m_root + "/src";
    m_out = m_root + "/out";
    fs::create_directories(m_src);
    fs::create_directories(m_out);
    m_unlha = Archiver::load(kUnlha);
    ASSERT_NE(m_unlha, nullptr) << "Unlha32.so must be built";
  }
  // Byte for byte: QTemporaryDir cannot remove the CP932 names lhasa and 7zz write.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  // Packs the items of src (the current folder for the call) into out/name; the library's result.
  int pack(const std::string &name, const std::vector<std::string> &items, const std::string &command = "a -x1 -r2") {
    const std::string response = m_root + "/zemtropa.tmp";
    WriteResponse(response, command, m_out + "/" + name, items);
    const fs::path previous = fs::current_path();
    fs::current_path(m_src);
    int r = m_unlha->run(Q("@" + response));
    fs::current_path(previous);
    return r;
  }

  QTemporaryDir m_dir;
  std::string m_root, m_src, m_out;
  std::unique_ptr<Archiver> m_unlha;
};

// How a reader shows names: as they were (UTF-8), as the header's bytes (CP932 where a part converts), or
// not at all.
enum class Names { Same, HeaderBytes, Unreadable };

struct Reader {
  const char *name;
  const char *tool;        // "" for our own Unlha32
  const char *extract;     // ARCH and OUT replaced; run with LC_ALL=C.UTF-8
  const char *test;        // checks every member's CRC without names
  Names cp932Names;        // names that exist in code page 932
  Names otherNames;        // names that do not
  bool links, modes, times;
};

const Reader kReaders[] = {
    {"Unlha32", "", "", "", Names::Same, Names::Same, true, true, true},
    {"bsdtar", "bsdtar", "bsdtar --options hdrcharset=CP932 -xf ARCH -C OUT", "bsdtar --options hdrcharset=CP932 -xOf ARCH >/dev/null",
     Names::Same, Names::Same, true, true, true},
    {"lhasa", "lhasa", "cd OUT && lhasa xq ARCH", "lhasa tq ARCH", Names::HeaderBytes, Names::HeaderBytes, true, true,
     true},
    {"jlha", "jlha", "cd OUT && jlha xqy ARCH >/dev/null", "jlha tq ARCH >/dev/null", Names::Same, Names::Unreadable,
     false, false, false},
    {"7zz", "7zz", "7zz x -y -bd -oOUT ARCH >/dev/null", "7zz t -bd ARCH >/dev/null", Names::Unreadable, Names::Same,
     false, false, true},
};

void PrintTo(const Reader &reader, std::ostream *os) { *os << reader.name; }

std::string Fill(std::string command, const std::string &archive, const std::string &out) {
  for (size_t at; (at = command.find("ARCH")) != std::string::npos;) command.replace(at, 4, Sh(archive));
  for (size_t at; (at = command.find("OUT")) != std::string::npos;) command.replace(at, 3, Sh(out));
  return "LC_ALL=C.UTF-8 " + command;
}

// A name as lhasa writes it: the folder part and the file part each in CP932 when they convert, as the
// header holds them.
std::string AsHeaderBytes(const std::string &name) {
  auto bytes = [](const std::string &part) { return zt::codecs::Utf8ToCp932Exact(part).value_or(part); };
  std::string plain = name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
  if (name.ends_with('/')) return bytes(plain) + "/";
  size_t slash = plain.rfind('/');
  if (slash == std::string::npos) return bytes(plain);
  return bytes(plain.substr(0, slash)) + "/" + bytes(plain.substr(slash + 1));
}

bool Cp932Holds(const std::string &name) { return zt::codecs::Utf8ToCp932Exact(name).has_value(); }

class LzhPackReaders : public LzhPackTest, public ::testing::WithParamInterface<Reader> {
 protected:
  void SetUp() override {
    LzhPackTest::SetUp();
    if (*GetParam().tool && !HaveTool(GetParam().tool)) GTEST_SKIP() << GetParam().tool << " is not installed";
  }

  // Unpacks archive into a fresh folder; the folder's path.
  std::string unpack(const std::string &archive, const std::string &folder) {
    const std::string out = m_root + "/" + folder;
    fs::create_directories(out);
    if (!*GetParam().tool) {
      EXPECT_EQ(m_unlha->run(kUnlha.command(archive, out)), 0) << m_unlha->output();
    } else {
      EXPECT_EQ(Shell(Fill(GetParam().extract, archive, out)), 0) << GetParam().name << " unpacks " << archive;
    }
    return out;
  }

  // The tree this reader should give for source: names as it shows them, links and modes where it keeps them.
  Tree expected(const Tree &source) {
    Tree want;
    for (const auto &[name, content] : source) {
      Names shown = Cp932Holds(name) ? GetParam().cp932Names : GetParam().otherNames;
      std::string n = shown == Names::HeaderBytes ? AsHeaderBytes(name) : name;
      std::string c = content;
      if (content.starts_with("-> ") && shown == Names::HeaderBytes) c = "-> " + AsHeaderBytes(content.substr(3));
      want[n] = c;
    }
    return want;
  }

  // Unpacks and compares, or (when the reader cannot show the names) lets it check every CRC.
  void check(const std::string &archive, const Tree &source, bool readable, const std::string &folder) {
    if (!readable) {
      ASSERT_TRUE(*GetParam().tool);
      EXPECT_EQ(Shell(Fill(GetParam().test, archive, "")), 0) << GetParam().name << " finds every member sound";
      return;
    }
    const std::string out = unpack(archive, folder);
    EXPECT_EQ(TreeDifference(TreeOf(out), expected(source)), "") << GetParam().name << " on " << archive;
    if (GetParam().modes) {
      struct stat st {};
      if (source.count("exec.sh") && lstat((out + "/exec.sh").c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mode & 0777, 0755u) << "the executable bit comes back";
      }
    }
    if (GetParam().times) {
      for (const auto &[name, content] : source) {
        struct stat st {};
        if (name.ends_with('/') || content.starts_with("-> ")) continue;
        const std::string shown = expected({{name, content}}).begin()->first;
        ASSERT_EQ(lstat((out + "/" + shown).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mtime, kTime) << GetParam().name << ": the time of " << name;
      }
    }
  }
};

TEST_P(LzhPackReaders, EveryCaseComesBackByteForByte) {
  struct Set {
    const char *name;
    Tree tree;
    bool needsLinks;
  };
  const Set sets[] = {{"cp932.lzh", Cp932Tree(), false}, {"unicode.lzh", UnicodeTree(), false},
                      {"links.lzh", LinkTree(), true}};
  for (const Set &set : sets) {
    if (set.needsLinks && !GetParam().links) continue;  // it makes folders named "link|target" (README.md)
    fs::remove_all(m_src);
    MakeTree(m_src, set.tree);
    ASSERT_EQ(pack(set.name, TopItems(set.tree)), 0) << m_unlha->output();
    bool readable = true;
    for (const auto &[name, content] : set.tree)
      if ((Cp932Holds(name) ? GetParam().cp932Names : GetParam().otherNames) == Names::Unreadable) readable = false;
    check(m_out + "/" + set.name, set.tree, readable, std::string("x_") + set.name);
  }
}

// 1 GiB of holes with a few islands of data, some across the stretches' cuts: the size without the time.
TEST_P(LzhPackReaders, AGibibyteFileComesBack) {
  const std::string big = m_src + "/big.bin";
  {
    std::ofstream f(big, std::ios::binary);
    for (uint64_t at : {uint64_t{0}, uint64_t{300} << 20, (uint64_t{700} << 20) + 12345, (uint64_t{1} << 30) - 5000}) {
      f.seekp(static_cast<std::streamoff>(at));
      f << RandomBytes(3000, static_cast<unsigned>(at)) << Text(2000);
    }
  }
  fs::resize_file(big, uint64_t{1} << 30);
  ASSERT_EQ(pack("big.lzh", {"big.bin"}), 0) << m_unlha->output();
  // Two bits a 256-byte match of the holes (a block has two codes at least): about 1 MiB, not stored.
  EXPECT_LT(fs::file_size(m_out + "/big.lzh"), uint64_t{4} << 20);
  const std::string out = unpack(m_out + "/big.lzh", "x_big");
  EXPECT_EQ(Shell("cmp -s " + Sh(big) + " " + Sh(out + "/big.bin")), 0) << GetParam().name << " gives the same 1 GiB";
}

INSTANTIATE_TEST_SUITE_P(Tools, LzhPackReaders, ::testing::ValuesIn(kReaders),
                         [](const auto &info) { return std::string(info.param.name); });

// The methods of the switches, as libarchive names them.
std::vector<std::string> Formats(const std::string &archive) {
  zt::kit::LocaleScope utf8;
  std::vector<std::string> formats;
  struct archive *a = archive_read_new();
  archive_read_support_format_lha(a);
  archive_read_set_format_option(a, "lha", "hdrcharset", "CP932");
  archive_entry *e;
  if (archive_read_open_filename(a, archive.c_str(), 65536) == ARCHIVE_OK) {
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) formats.push_back(archive_format_name(a));
  }
  archive_read_free(a);
  return formats;
}

TEST_F(LzhPackTest, TheMethodSwitchesChooseTheWindow) {
  MakeTree(m_src, {{"text.txt", Text(200000)}, {"random.bin", RandomBytes(5000, 3)}, {"empty", ""}, {"d/", ""}});
  const struct {
    const char *command, *method;
  } cases[] = {{"a -x1 -r2", "lha -lh5-"}, {"a -o5 -x1 -r2", "lha -lh5-"}, {"a -x1 -r2 -o6", "lha -lh6-"},
               {"a -x1 -o7 -r2", "lha -lh7-"}};
  for (const auto &c : cases) {
    const std::string name = std::string(c.method).substr(5, 3) + std::to_string(&c - cases) + ".lzh";
    ASSERT_EQ(pack(name, {"d/*.*", "empty", "random.bin", "text.txt"}, c.command), 0) << c.command;
    EXPECT_EQ(Formats(m_out + "/" + name),
              (std::vector<std::string>{"lha -lhd-", "lha -lh0-", "lha -lh0-", c.method}))
        << c.command << ": a folder, two files that do not shrink, one that does";
  }
}

TEST_F(LzhPackTest, AMalformedResponseFileFailsAndWritesNothing) {
  MakeTree(m_src, {{"a.txt", "a"}});
  const std::string response = m_root + "/bad.tmp";
  const struct {
    const char *name, *text;
  } cases[] = {
      {"another command", "x -x1 -r2\r\n\"OUT/a.lzh\"\r\n\"a.txt\"\r\n"},
      {"an unknown switch", "a -x1 -r2 -jso1\r\n\"OUT/a.lzh\"\r\n\"a.txt\"\r\n"},
      {"no -r2", "a -x1\r\n\"OUT/a.lzh\"\r\n\"a.txt\"\r\n"},
      {"no -x1", "a -r2\r\n\"OUT/a.lzh\"\r\n\"a.txt\"\r\n"},
      {"the command quoted", "\"a\" -x1 -r2\r\n\"OUT/a.lzh\"\r\n\"a.txt\"\r\n"},
      {"an unquoted archive", "a -x1 -r2\r\nOUT/a.lzh\r\n\"a.txt\"\r\n"},
      {"an empty archive path", "a -x1 -r2\r\n\"\"\r\n\"a.txt\"\r\n"},
      {"no items", "a -x1 -r2\r\n\"OUT/a.lzh\"\r\n"},
      {"the command alone", "a -x1 -r2\r\n"},
      {"an item that is not quoted", "a -x1 -r2\r\n\"OUT/a.lzh\"\r\na.txt\r\n"},
      {"an item leading upwards", "a -x1 -r2\r\n\"OUT/a.lzh\"\r\n\"../a.txt\"\r\n"},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    for (size_t at; (at = text.find("OUT")) != std::string::npos;) text.replace(at, 3, m_out);
    WriteFile(response, text);
    const fs::path previous = fs::current_path();
    fs::current_path(m_src);
    EXPECT_EQ(m_unlha->run(Q("@" + response)), zt::kit::kErrorCommand) << c.name << ": " << m_unlha->output();
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(m_out)) << c.name << ": nothing written";
  }
  EXPECT_EQ(m_unlha->run(Q("@" + m_root + "/missing.tmp")), zt::kit::kErrorCommand) << "no response file";
  EXPECT_EQ(m_unlha->run("@"), zt::kit::kErrorCommand) << "\"@\" without a file";
}

TEST_F(LzhPackTest, FailuresAndCancelLeaveNothingBehind) {
  MakeTree(m_src, {{"big.txt", RandomBytes(4u << 20, 5)}, {"b.txt", "b"}});
  // A missing item, and an archive path that is taken (the file there stays as it was).
  EXPECT_EQ(pack("a.lzh", {"b.txt", "missing.txt"}), zt::kit::kErrorArchive) << m_unlha->output();
  EXPECT_TRUE(fs::is_empty(m_out));
  WriteFile(m_out + "/taken.lzh", "mine");
  EXPECT_EQ(pack("taken.lzh", {"b.txt"}), zt::kit::kErrorNotOverwritten) << m_unlha->output();
  EXPECT_EQ(ReadFile(m_out + "/taken.lzh"), "mine");
  fs::remove(m_out + "/taken.lzh");
  {
    ScopedAnswers cancel(m_unlha->functions(), "cancel-progress");
    EXPECT_EQ(pack("a.lzh", {"big.txt", "b.txt"}), zt::kit::kErrorCancelled) << m_unlha->output();
  }
  EXPECT_TRUE(fs::is_empty(m_out)) << "a cancel leaves no archive and no temporary file";
  // A full disk, played by a file size limit in a child process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(pack("a.lzh", {"big.txt", "b.txt"}) == zt::kit::kErrorWrite ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write that fails fails the call";
  EXPECT_TRUE(fs::is_empty(m_out)) << "a failed write leaves no archive and no temporary file";
}

}  // namespace
