// What every run may ask of the panel and what the panel hands to the runs. The panel (frmMain) implements
// Panel; start-up, the save on close and the runs talk to it only through this header, so they run in tests
// with a fake panel. Positions and sizes are in twips (15 per logical pixel), as doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zt {

struct TwipRect {
  double left = 0, top = 0, width = 0, height = 0;
};

// A drop as the zones hand it on: the local paths in drop order (raw bytes, never transcoded), or no list
// (nullopt) when the drop has no URLs or any URL is not a local file.
struct DropData {
  std::optional<std::vector<std::string>> paths;
};

// The last drop on the compress or extract zone, in drop order (index 0 is the first item dropped). Each such
// run refills it at its start; it keeps the list until the next drop.
extern std::vector<std::string> droppedFiles;
// The longest folder part among droppedFiles, the first of equally long ones; "" for an empty list.
[[nodiscard]] std::string DeepestDroppedFolder();

// What the extraction and the test run show for a drop without a file list.
inline constexpr const char *kNoFileListText = "マイコンピュータやごみ箱はドロップしないでね(^-^;";
inline constexpr const char *kNoFileListTitle = "そのアイコンはあかんわ";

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
inline constexpr std::size_t kPanelOptionCount = 11;

// Colour targets; values are the 32-bit colour encoding of platform/colour_value.h.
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

  // The outer frame, window manager's frame included.
  [[nodiscard]] virtual TwipRect outerRectTwips() const = 0;
  virtual void setLeft(double twips) = 0;
  virtual void setTop(double twips) = 0;
  virtual void setOuterWidth(double twips) = 0;
  virtual void setOuterHeight(double twips) = 0;
  // The primary screen's full size in twips.
  [[nodiscard]] virtual double screenWidth() const = 0;
  [[nodiscard]] virtual double screenHeight() const = 0;
  // The whole desktop, every screen together (their bounding rectangle), in twips.
  [[nodiscard]] virtual TwipRect desktopArea() const = 0;
  // The part of the screen holding the panel that windows may use (without panels and docks), in twips.
  [[nodiscard]] virtual TwipRect screenArea() const = 0;

  // Loads a picture file as the wallpaper at its own size; false (and no wallpaper) when it cannot be loaded.
  virtual bool loadWallpaper(const std::string &path) = 0;
  virtual void setLibraryTooltip(const std::string &text) = 0;

  // Puts the panel into (true) or out of (false) the always-on-top band; never re-creates the window.
  virtual void setTopMostBand(bool above) = 0;
  // A disabled panel takes no clicks and no drops, while its secondary windows are open.
  virtual void setInputEnabled(bool on) = 0;
  // The owner window handed to the libraries (the X11 window id; 0 when there is none).
  [[nodiscard]] virtual uintptr_t ownerWindowId() const = 0;
  virtual void showPanel() = 0;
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
