#include "run_fakes.h"

#include "results/fit_to_width.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zt::testing {
namespace {
int g_endCount = 0;
void CountEnd() { ++g_endCount; }
std::string Cwd() {
  char buf[8192];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}
}  // namespace

std::string Prefix(LibraryId id) { return std::string(libraryInfo(id).prefix); }

int FakeLibraries::running(LibraryId id) {
  ++calls;
  m_log.push_back("running " + Prefix(id));
  const auto it = runningValue.find(id);
  return it == runningValue.end() ? 0 : it->second;
}

int FakeLibraries::check(LibraryId id, const std::string &path, int mode) {
  ++calls;
  m_log.push_back("check " + Prefix(id) + " " + path + " " + std::to_string(mode));
  return onCheck ? onCheck(id, path, mode) : 0;
}

int FakeLibraries::command(LibraryId id, uintptr_t owner, const std::string &line, char *output, uint32_t size) {
  ++calls;
  m_log.push_back("command " + Prefix(id) + " " + line);
  const bool zeroed = output && std::all_of(output, output + size, [](char c) { return c == 0; });
  commands.push_back({id, owner, line, Cwd(), size, zeroed});
  return onCommand ? onCommand(id, line) : 0;
}

bool FakePanel::option(PanelOption o) const {
  const auto it = options.find(o);
  return it != options.end() && it->second;
}

void FakePanel::setTopMostBand(bool above) {
  topMost = above;
  m_log.push_back(above ? "panel topmost" : "panel notopmost");
}

void FakePanel::setInputEnabled(bool on) {
  enabled = on;
  m_log.push_back(on ? "panel enable" : "panel disable");
}

void FakeResultWindow::hideWindow() {
  shown = false;
  m_log.push_back("window hide");
}
void FakeResultWindow::setCaption(const std::string &c) {
  caption = c;
  m_log.push_back("window caption " + c);
}
void FakeResultWindow::clear() {
  lines.clear();
  m_log.push_back("window clear");
}
void FakeResultWindow::addLine(const std::string &line) {
  lines.push_back(line);
  m_log.push_back("window add " + line);
}
void FakeResultWindow::removeLastLine() {
  if (!lines.empty()) lines.pop_back();
  m_log.push_back("window remove");
}
void FakeResultWindow::moveTo(double l, double t) {
  rect.left = l;
  rect.top = t;
  std::ostringstream s;
  s << "window move " << l << " " << t;
  m_log.push_back(s.str());
}
void FakeResultWindow::showWindow() {
  shown = true;
  unloaded = false;
  m_log.push_back("window show");
}
void FakeResultWindow::setTopMostBand(bool above) {
  topMost = above;
  m_log.push_back(above ? "window topmost" : "window notopmost");
}
void FakeResultWindow::unload() {
  shown = false;
  unloaded = true;
  lines.clear();
  m_log.push_back("window unload");
  m_panel.setTopMostBand(m_panel.option(PanelOption::TopMost));
  m_panel.setInputEnabled(true);
}

void FakeMessages::critical(const std::string &text, const std::string &title) {
  shown.emplace_back(text, title);
  m_log.push_back("critical " + title + ": " + text);
}
void FakeMessages::information(const std::string &text, const std::string &title) {
  shown.emplace_back(text, title);
  m_log.push_back("information " + title + ": " + text);
}

void FakeOpener::open(const std::string &folder) {
  opened.push_back(folder);
  m_log.push_back("open " + folder);
}

ServicesScope::ServicesScope(EventLog &log) : messages(log) {
  g_endCount = 0;
  SetMessages(&messages);
  SetEndProgramHandler(&CountEnd);
}
ServicesScope::~ServicesScope() {
  SetMessages(nullptr);
  SetEndProgramHandler(nullptr);
}
int ServicesScope::endCount() { return g_endCount; }

LibraryAvailability AllLibraries() {
  LibraryAvailability a;
  a.flags.fill(true);
  return a;
}
LibraryAvailability NoLibraries() { return {}; }


std::string WantedLine(const std::string &path, const std::string &kind, const std::string &verdict) {
  return FitToWidth(DisplayPath(path), 25) + "     " + kind + "     " + verdict;
}

}  // namespace zt::testing
