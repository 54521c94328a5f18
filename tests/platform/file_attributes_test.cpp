#include "platform/file_attributes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

TEST(FileAttributes, PlainHiddenSystemAndTakenOnLinux) {
  QTemporaryDir tmp;
  const std::string d = tmp.path().toStdString() + "/";
  std::ofstream(d + "file.txt") << "x";
  std::ofstream(d + ".hidden") << "x";
  ::mkdir((d + "folder").c_str(), 0755);
  ::mkdir((d + ".hidden_folder").c_str(), 0755);
  ::mkdir((d + "readonly").c_str(), 0555);
  ::mkfifo((d + "fifo").c_str(), 0644);
  ::symlink((d + "file.txt").c_str(), (d + "link_file").c_str());
  ::symlink((d + "folder").c_str(), (d + "link_folder").c_str());
  ::symlink((d + "gone").c_str(), (d + "dangling").c_str());

  struct Case {
    std::string path;
    bool plainFile, plainEntry, taken, plainFolder;
  } cases[] = {
      {"file.txt", true, true, true, false},       {".hidden", false, false, true, false},
      {"folder", false, true, true, true},         {"folder/", false, true, true, true},
      {".hidden_folder", false, false, true, false}, {"readonly", false, true, true, false},
      {"fifo", false, false, true, false},         {"link_file", true, true, true, false},
      {"link_folder", false, true, true, false},   {"dangling", false, false, true, false},
      {"missing", false, false, false, false},     {"file.txt/", false, true, true, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    const std::string p = d + c.path;
    EXPECT_EQ(zt::IsPlainFile(p), c.plainFile) << "case " << i << " " << c.path;
    EXPECT_EQ(zt::IsPlainEntry(p), c.plainEntry) << "case " << i << " " << c.path;
    EXPECT_EQ(zt::IsTaken(p), c.taken) << "case " << i << " " << c.path;
    EXPECT_EQ(zt::IsPlainFolder(p), c.plainFolder) << "case " << i << " " << c.path;
    // Regular whatever the name: the plain files, the dot-file, and nothing else.
    EXPECT_EQ(zt::IsRegularFile(p), c.plainFile || c.path == ".hidden") << "case " << i << " " << c.path;
  }
  EXPECT_FALSE(zt::IsPlainFile("")) << "an empty path is never found";
}

TEST(FileAttributes, AFileHeadIsReadOnlyFromARegularFile) {
  QTemporaryDir tmp;
  const std::string d = tmp.path().toStdString() + "/";
  std::ofstream(d + "short") << "GIF";
  ::mkfifo((d + "fifo").c_str(), 0644);  // no writer: an open that waited would hang the test
  ::mkdir((d + "folder").c_str(), 0755);
  unsigned char head[5];
  std::memset(head, 0xAA, sizeof head);
  ASSERT_EQ(zt::ReadFileHead(d + "short", head, sizeof head), zt::HeadRead::Read);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(head), sizeof head), std::string("GIF\0\0", 5))
      << "a short file reads as padded with zero bytes";
  EXPECT_EQ(zt::ReadFileHead(d + "fifo", head, sizeof head), zt::HeadRead::NotRegular);
  EXPECT_EQ(zt::ReadFileHead(d + "folder", head, sizeof head), zt::HeadRead::NotRegular);
  errno = 0;
  EXPECT_EQ(zt::ReadFileHead(d + "missing", head, sizeof head), zt::HeadRead::Failed);
  EXPECT_EQ(errno, ENOENT) << "a failure leaves errno saying why";
}

}  // namespace
