// What the rest of the program may ask of the panel. frmMain implements it; start-up, the save on close
// and every run talk to the panel only through it, so they run in tests with a fake panel.
// Positions and sizes are in twips (15 per logical pixel), as doubles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zt {

struct TwipRect {
  double left = 0, top = 0, width = 0, height = 0;  // outer frame
};

// A drop as the zones hand it on: the local paths in drop order (raw bytes, never transcoded),
// or no list at all for a drop "without a file list" (no URLs, or any URL that is not a local file).
struct DropData {
  std::optional<std::vector<std::string>> paths;
};

// The switches the panel holds; each run reads them live at the moment of use.
enum class PanelOption {
  TopMost,     // chkTop
  Folder,      // chkFolder
  Desktop,     // chkDesktop
  DblFolder,   // mnuDblFolder
  FolderOpen,  // mnuFolderOpen
  ErrRep,      // mnuErrRep
  ErrRepPac,   // mnuErrRepPac
  ClrLine,     // mnuClrLine: bevel lines hidden
  ClrTxt,      // mnuClrTxt: zone captions hidden
  ClrLogo,     // mnuClrLogo: logo hidden
  ClrDll,      // mnuClrDll: "Supported" label hidden
};

// Colour targets; values are the 32-bit colour encoding (0x00BBGGRR, or top bit set = system colour n).
enum class PanelColour { Explain, Logo, Dll, Back };

class Panel {
 public:
  virtual ~Panel() = default;

  // Options. Setting TopMost runs the toggle's reaction (repaint, then the always-on-top operation);
  // setting ClrLine/ClrTxt/ClrLogo/ClrDll hides the element and checks the mark, as start-up does.
  [[nodiscard]] virtual bool option(PanelOption o) const = 0;
  virtual void setOption(PanelOption o, bool on) = 0;

  [[nodiscard]] virtual int32_t colour(PanelColour c) const = 0;
  virtual void setColour(PanelColour c, int32_t value) = 0;

  [[nodiscard]] virtual TwipRect geometry() const = 0;
  virtual void setLeft(double twips) = 0;
  virtual void setTop(double twips) = 0;
  virtual void setOuterWidth(double twips) = 0;
  virtual void setOuterHeight(double twips) = 0;
  // The primary screen's full size in twips.
  [[nodiscard]] virtual double screenWidth() const = 0;
  [[nodiscard]] virtual double screenHeight() const = 0;

  // Loads a picture file as the wallpaper at its own size; false (and no wallpaper) when it cannot be loaded.
  virtual bool loadWallpaper(const std::string &path) = 0;
  virtual void setLibraryTooltip(const std::string &text) = 0;

  // The always-on-top operation: above = HWND_TOPMOST, else HWND_NOTOPMOST; never re-creates the window.
  virtual void setTopMostBand(bool above) = 0;
  virtual void setEnabled(bool on) = 0;
  // The owner window handed to the libraries (the X11 window id; 0 when there is none).
  [[nodiscard]] virtual uintptr_t windowHandle() const = 0;
  virtual void show() = 0;
};

// Where the zones' drops go. The panel calls these on the event-loop turn after the drop event has finished.
class DropDispatcher {
 public:
  virtual ~DropDispatcher() = default;
  virtual void compressDrop(const DropData &drop) = 0;  // "圧縮"
  virtual void extractDrop(const DropData &drop) = 0;   // "解凍"
  virtual void testDrop(const DropData &drop) = 0;      // "検査"
};

}  // namespace zt
