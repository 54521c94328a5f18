// The busy guard: asked right before the program calls a library's check or command function.
#pragma once

#include <functional>
#include <string>

#include "archivers/library_table.h"

namespace zt {

// "UnLhaが暴れています。いったんZemtropaを終了します。" for Unlha: the library's busy name, then the fixed text.
[[nodiscard]] std::string BusyMessage(LibraryId id);
inline constexpr const char *kBusyTitle = "動作失敗";

// When the library reports itself busy (-1), shows BusyMessage with the critical icon and title "動作失敗"
// and ends the program at once (nothing is saved); otherwise returns and the caller makes its call.
// beforeEnding runs after the message and before the end, for what must not outlive the program (a private
// file of the run).
void GuardNotBusy(ArchiverTable &libs, LibraryId id, const std::function<void()> &beforeEnding = {});

}  // namespace zt
