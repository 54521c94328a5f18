// What the compression run tests hand a run: a temporary root with the items' folder and the program folder,
// a scripted dialog, and the fakes of the panel, the result window and the messages, all writing into one log.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "compress/compression_run.h"
#include "run_fakes.h"

namespace zt::testing {

// The dialog as the user left it when pressing "圧縮開始".
class FakeDialog final : public CompressionDialog {
 public:
  explicit FakeDialog(EventLog &log) : m_log(log) {}
  std::string formatText() const override { return format; }
  std::string archiveNameText() const override { return name; }
  bool archiveNameEnabled() const override { return nameEnabled; }
  bool splitChecked() const override { return split; }
  bool deleteAfterSplitChecked() const override { return deleteAfterSplit; }
  std::string splitSizeText() const override { return splitSize; }
  uintptr_t ownerWindowId() const override { return 0xd1a1; }
  void unload() override {
    unloaded = true;
    m_log.push_back("dialog unload");
  }

  std::string format = "Lha", name = "backup", splitSize = "1423";
  bool nameEnabled = true, split = false, deleteAfterSplit = false, unloaded = false;

 private:
  EventLog &m_log;
};

// Points the desktop folder (user-dirs.dirs under XDG_CONFIG_HOME) at a folder for as long as it lives.
class DesktopAt {
 public:
  DesktopAt(const std::string &config, const std::string &desktop) {
    const char *old = getenv("XDG_CONFIG_HOME");
    if (old) m_old = old;
    WriteFile(config + "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop + "\"\n");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  ~DesktopAt() { m_old ? setenv("XDG_CONFIG_HOME", m_old->c_str(), 1) : unsetenv("XDG_CONFIG_HOME"); }

 private:
  std::optional<std::string> m_old;
};

class CompressionFixture : public ::testing::Test {
 protected:
  explicit CompressionFixture(LibraryAvailability libraries) : availability(libraries) {}
  void SetUp() override {
    root = dir.path().toStdString() + "/";
    base = root + "D/";
    app = root + "app/";
    std::filesystem::create_directories(base);
    std::filesystem::create_directories(app);
    SetAppFolder(app);  // writable: the settings and the response files go there too
    ASSERT_EQ(::chdir(app.c_str()), 0);
  }
  void TearDown() override {
    (void)::chdir("/");
    std::filesystem::remove_all(root);  // QTemporaryDir cannot remove names that are not UTF-8
  }
  CompressionEnd runWith(ArchiverTable &libs, std::vector<std::string> dropped) {
    droppedFiles = std::move(dropped);
    return RunCompression({panel, libs, availability, window, dialog, services.messages, app});
  }

  QTemporaryDir dir;
  std::string root, base, app;
  EventLog log;
  FakePanel panel{log};
  FakeResultWindow window{log, panel};
  FakeDialog dialog{log};
  ServicesScope services{log};
  LibraryAvailability availability;
};

}  // namespace zt::testing
