// The panel's own texts: window caption, zone captions, tooltips and the settings menu, in menu order.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/run_interfaces.h"

namespace zt::panel_text {

inline constexpr std::string_view kCaption = "Zemtropa";

inline constexpr std::string_view kCompressCaption = "圧縮";
inline constexpr std::string_view kExtractCaption = "解凍";
inline constexpr std::string_view kTestCaption = "検査";
inline constexpr std::string_view kCompressTip = "ここにファイルをドロップすると圧縮します";
inline constexpr std::string_view kExtractTip = "ここにファイルをドロップすると解凍します";
inline constexpr std::string_view kTestTip = "ここにファイルをドロップすると検査します";

inline constexpr std::string_view kLogoCaption = "Zemtropa ver 1.45";
inline constexpr std::string_view kLogoTip = "Jpeg、Bmpで壁紙、Wクリックで壁紙なし";

inline constexpr std::string_view kTopCaption = "TopMost";
inline constexpr std::string_view kTopTip = "ウインドウを常に表示する場合チェックして下さい";
inline constexpr std::string_view kFolderCaption = "Folder";
inline constexpr std::string_view kFolderTip = "解凍時に圧縮ファイル名のフォルダを作るならチェックして下さい";
inline constexpr std::string_view kDesktopCaption = "Desktop";
inline constexpr std::string_view kDesktopTip = "圧縮、解凍先をデスクトップにする際チェックして下さい";

inline constexpr std::string_view kDllCaption = "Supported";

inline constexpr std::string_view kSetupMenuCaption = "設定";  // mnuSetup: only ever shown as a pop-up

enum class MenuKind { Submenu, Check, Command, Separator };

struct MenuItem {
  std::string_view name;
  std::string_view caption;  // empty for separators
  MenuKind kind;
  bool inSubmenu;  // inside mnuSetPanel
  std::optional<PanelOption> option{};  // the option a check item holds
};

// mnuSetup's visible items, top to bottom.
inline constexpr std::array<MenuItem, 18> kSetupMenu{{
    {"mnuSetPanel", "簡易設定", MenuKind::Submenu, false},
    {"mnuDblFolder", "解凍時重複フォルダ抑制", MenuKind::Check, true, PanelOption::DblFolder},
    {"mnuFolderOpen", "解凍後フォルダ開く", MenuKind::Check, true, PanelOption::FolderOpen},
    {"mnuErrRep", "常に解凍結果を表示", MenuKind::Check, true, PanelOption::ErrRep},
    {"mnuErrRepPac", "常に圧縮結果を表示", MenuKind::Check, true, PanelOption::ErrRepPac},
    {"mnuSep3", "", MenuKind::Separator, true},
    {"mnuClrLine", "境界線を消す", MenuKind::Check, true, PanelOption::ClrLine},
    {"mnuClrTxt", "説明を消す", MenuKind::Check, true, PanelOption::ClrTxt},
    {"mnuSetTxt", "説明の色", MenuKind::Command, true},
    {"mnuClrLogo", "ロゴを消す", MenuKind::Check, true, PanelOption::ClrLogo},
    {"mnuSetLogo", "ロゴの色設定", MenuKind::Command, true},
    {"mnuClrDll", "使用可能DLLを消す", MenuKind::Check, true, PanelOption::ClrDll},
    {"mnuSetDll", "使用可能DLLの色", MenuKind::Command, true},
    {"mnuSetBack", "ウインドウの色", MenuKind::Command, true},
    {"mnuSep2", "", MenuKind::Separator, true},
    {"mnuSetJack", "Jack32.dllの設定", MenuKind::Command, true},
    {"mnuSep", "", MenuKind::Separator, false},
    {"mnuVer", "バージョン情報", MenuKind::Command, false},
}};

}  // namespace zt::panel_text
