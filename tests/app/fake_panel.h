// A panel that records what start-up does to it, in order, and loads wallpapers for real with QImage.
#pragma once

#include "platform/run_interfaces.h"

#include <QFile>
#include <QImage>

#include <map>
#include <string>
#include <vector>

namespace zt::testing {

class RecordingPanel : public Panel {
 public:
  std::vector<std::string> calls;
  std::map<PanelOption, bool> options;
  std::map<PanelColour, int32_t> colours;
  TwipRect rect;
  double screenW = 1024 * 15, screenH = 768 * 15;
  TwipRect desktop{0, 0, 1024 * 15, 768 * 15};  // every screen together
  std::string tooltip = "(unset)";
  std::string wallpaper;  // the path shown, "" for none

  bool option(PanelOption o) const override { return options.count(o) && options.at(o); }
  void setOption(PanelOption o, bool on) override {
    options[o] = on;
    log("option " + std::to_string(static_cast<int>(o)) + (on ? " on" : " off"));
  }
  int32_t colour(PanelColour c) const override { return colours.count(c) ? colours.at(c) : 0; }
  void setColour(PanelColour c, int32_t v) override {
    colours[c] = v;
    log("colour " + std::to_string(static_cast<int>(c)) + " " + std::to_string(v));
  }
  TwipRect outerRectTwips() const override { return rect; }
  void setLeft(double t) override { rect.left = t, log("left " + num(t)); }
  void setTop(double t) override { rect.top = t, log("top " + num(t)); }
  void setOuterWidth(double t) override { rect.width = t, log("width " + num(t)); }
  void setOuterHeight(double t) override { rect.height = t, log("height " + num(t)); }
  double screenWidth() const override { return screenW; }
  double screenHeight() const override { return screenH; }
  TwipRect desktopArea() const override { return desktop; }
  TwipRect screenArea() const override { return desktop; }
  bool loadWallpaper(const std::string &path) override {
    const bool ok = QImage().load(QFile::decodeName(path.c_str()));
    wallpaper = ok ? path : "";
    log("wallpaper " + path + (ok ? " ok" : " failed"));
    return ok;
  }
  void setLibraryTooltip(const std::string &text) override { tooltip = text, log("tooltip " + text); }
  void setTopMostBand(bool above) override { log(above ? "band above" : "band normal"); }
  void setInputEnabled(bool) override {}
  uintptr_t ownerWindowId() const override { return 0; }
  void showPanel() override { log("show"); }

 private:
  static std::string num(double t) { return std::to_string(static_cast<long long>(t)); }
  void log(std::string s) { calls.push_back(std::move(s)); }
};

}  // namespace zt::testing
