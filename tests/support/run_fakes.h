// Fakes the runs are tested with: a scripted library table, a panel, a result window, message boxes, a
// file-manager opener, all writing into one event log so that tests can check the order of things.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archivers/library_table.h"
#include "extract/folder_opener.h"
#include "platform/run_interfaces.h"
#include "platform/services.h"
#include "results/result_window.h"
#include "test_files.h"

namespace zt::testing {

using EventLog = std::vector<std::string>;

// Each call is logged as "<fn> <Prefix> <arg>", e.g. "check Cab /t/a.bin 0", "running Unlha",
// "command Unrar -x \"/t/a.rar\" \"/t//\"". Scripts decide the answers; by default nothing is busy,
// every check says no and every command succeeds.
class FakeLibraries final : public ArchiverTable {
 public:
  explicit FakeLibraries(EventLog &log) : m_log(log) {}
  int version(LibraryId) override { return 100; }
  int running(LibraryId id) override;
  int check(LibraryId id, const std::string &path, int mode) override;
  int command(LibraryId id, uintptr_t owner, const std::string &commandLine, char *output, uint32_t size) override;

  std::map<LibraryId, int> runningValue;                                      // absent = 0
  std::function<int(LibraryId, const std::string &path, int mode)> onCheck;   // absent = 0
  std::function<int(LibraryId, const std::string &commandLine)> onCommand;    // absent = 0
  struct Command {
    LibraryId id;
    uintptr_t owner;
    std::string line;
    std::string cwd;  // the working directory at the moment of the call
    uint32_t size;
    bool bufferZeroed;
  };
  std::vector<Command> commands;
  int calls = 0;  // every call of any function

 private:
  EventLog &m_log;
};

class FakePanel final : public Panel {
 public:
  explicit FakePanel(EventLog &log) : m_log(log) {}
  bool option(PanelOption o) const override;
  void setOption(PanelOption o, bool on) override { options[o] = on; }
  int32_t colour(PanelColour) const override { return 0; }
  void setColour(PanelColour, int32_t) override {}
  TwipRect outerRectTwips() const override { return rect; }
  void setLeft(double t) override { rect.left = t; }
  void setTop(double t) override { rect.top = t; }
  void setOuterWidth(double t) override { rect.width = t; }
  void setOuterHeight(double t) override { rect.height = t; }
  double screenWidth() const override { return 1920 * 15; }
  double screenHeight() const override { return 1080 * 15; }
  TwipRect desktopArea() const override { return desktop; }
  TwipRect screenArea() const override { return desktop; }
  bool loadWallpaper(const std::string &) override { return false; }
  void setLibraryTooltip(const std::string &) override {}
  void setTopMostBand(bool above) override;
  void setInputEnabled(bool on) override;
  uintptr_t ownerWindowId() const override { return 0x5eed; }
  void showPanel() override {}

  std::map<PanelOption, bool> options;
  TwipRect rect{3000, 1500, 4050, 2400};
  TwipRect desktop{0, 0, 1920 * 15, 1080 * 15};
  bool enabled = true;
  bool topMost = false;

 private:
  EventLog &m_log;
};

// Behaves like frmChk towards the panel: unload re-applies the panel's band from "TopMost" and enables it.
class FakeResultWindow final : public ResultWindow {
 public:
  FakeResultWindow(EventLog &log, Panel &panel) : m_log(log), m_panel(panel) {}
  void hideWindow() override;
  void setCaption(const std::string &c) override;
  void clear() override;
  void addLine(const std::string &line) override;
  void removeLastLine() override;
  TwipRect outerRectTwips() const override { return rect; }
  void moveTo(double l, double t) override;
  void showWindow() override;
  void setTopMostBand(bool above) override;
  void unload() override;

  std::vector<std::string> lines;
  std::string caption;
  TwipRect rect{0, 0, 4820, 3600};
  bool shown = false;
  bool topMost = false;
  bool unloaded = false;

 private:
  EventLog &m_log;
  Panel &m_panel;
};

class FakeMessages final : public UserMessages {
 public:
  explicit FakeMessages(EventLog &log) : m_log(log) {}
  void critical(const std::string &text, const std::string &title) override;
  void information(const std::string &text, const std::string &title) override;
  void beep() override { m_log.push_back("beep"); }
  std::vector<std::pair<std::string, std::string>> shown;  // (text, title)

 private:
  EventLog &m_log;
};

class FakeOpener final : public FolderOpener {
 public:
  explicit FakeOpener(EventLog &log) : m_log(log) {}
  void open(const std::string &folder) override;
  std::vector<std::string> opened;

 private:
  EventLog &m_log;
};

// Installs FakeMessages and an end-of-program handler for one test; restores the real ones after.
class ServicesScope {
 public:
  explicit ServicesScope(EventLog &log);
  ~ServicesScope();
  FakeMessages messages;
  static int endCount();  // EndProgramNow calls since the scope began
};

[[nodiscard]] LibraryAvailability AllLibraries();
[[nodiscard]] LibraryAvailability NoLibraries();
[[nodiscard]] std::string Prefix(LibraryId id);
// A result line put together with the runs' own fitting code (FitToWidth of DisplayPath, 25 bytes), for tests
// whose paths are not fixed. It cannot show a fault of the fitting itself: where the path is known, write the
// line out in full instead, as the extraction and test run tests do.
[[nodiscard]] std::string WantedLine(const std::string &path, const std::string &kind, const std::string &verdict);

}  // namespace zt::testing
