// The extraction run on file systems that refuse to take the output: a full one and a read-only one.
// Each is a tmpfs mounted in a private mount namespace of this test process, so nothing outlives it;
// skipped where the process may not make one.
#include <sched.h>
#include <sys/mount.h>

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "extraction_fixture.h"
#include "real_runs.h"

namespace fs = std::filesystem;

namespace zt::testing {
namespace {

bool PrivateMounts() {
  static const bool ok = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return ok;
}

class SmallDiskTest : public ExtractionFixture {
 protected:
  SmallDiskTest() : ExtractionFixture(RealAvailability()) {}
  void SetUp() override {
    if (!PrivateMounts()) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    if (!HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
    makeBase("disk");
    if (::mount("tmpfs", base.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    mounted = true;
    SetAppFolder(ZT_PROGRAM_DIR "/");
    panel.options[PanelOption::Folder] = true;
    panel.options[PanelOption::DblFolder] = true;
    // 2 MB of zeros pack into a few kilobytes: the archive fits, its content does not.
    WriteFile(root + "src/pkg/zeros.bin", std::string(2 << 20, '\0'));
    WriteFile(root + "src/pkg/small.txt", "small\n");
    ASSERT_TRUE(Shell("cd " + Quote(root + "src") + " && zip -qr ../pkg.zip pkg"));
    fs::copy_file(root + "pkg.zip", base + "pkg.zip");
    WriteFile(base + "pkg/mine.txt", "mine\n");  // the user's own folder of that name
  }
  // The tmpfs goes away unmounted; what lies outside it is left to QTemporaryDir.
  void TearDown() override {
    (void)::chdir("/");
    if (mounted) ::umount2(base.c_str(), MNT_DETACH);
  }
  void run() { runWith(RealLibraries(), DropData{std::vector<std::string>{base + "pkg.zip"}}); }

  bool mounted = false;
};

TEST_F(SmallDiskTest, AFullDiskFailsTheArchiveAndKeepsWhatWasThere) {
  for (const bool folder : {true, false}) {
    panel.options[PanelOption::Folder] = folder;
    run();
    EXPECT_EQ(window.lines, (std::vector<std::string>{"...ese-tests/disk/pkg.zip     ZIP     失敗！"})) << "Folder " << folder;
    EXPECT_TRUE(window.shown) << "Folder " << folder;
    EXPECT_EQ(ReadFile(base + "pkg/mine.txt"), "mine\n") << "Folder " << folder;
    EXPECT_FALSE(fs::exists(base + "pkg/zeros.bin")) << "no half-written file under its final name";
    EXPECT_EQ(fs::file_size(base + "pkg.zip"), fs::file_size(root + "pkg.zip"));
  }
}

TEST_F(SmallDiskTest, AReadOnlyBaseFolderGivesTheUnwritableMessage) {
  ASSERT_EQ(::mount(nullptr, base.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  run();
  EXPECT_EQ(services.messages.shown,
            (std::vector<std::pair<std::string, std::string>>{{"そこにはファイルの書き込みが出来ないようですな。", "解凍失敗"}}));
  EXPECT_FALSE(window.shown);
  EXPECT_EQ(log.back(), "panel notopmost") << "TopMost is off here: the panel stays out of the band";
  EXPECT_EQ(Snapshot(base + "pkg"), (std::map<std::string, std::string>{{"mine.txt", "mine\n"}}));
}

}  // namespace
}  // namespace zt::testing
