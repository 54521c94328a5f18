// What a library asks the user and shows while it works, behind one small interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archivers/archiver_abi.h"

namespace zt::kit {

enum class OverwriteAnswer { Yes, No, YesToAll, Cancel };

class Interaction {
 public:
  virtual ~Interaction() = default;
  // Asked before anything is written over an existing file (path is the final path on disk).
  [[nodiscard]] virtual OverwriteAnswer askOverwrite(const std::string &path) = 0;
  // Called often (every member, every few hundred kilobytes). Returns false when the user cancelled.
  // total may be 0 when unknown. Cheap: it only looks at the clock unless a window is shown.
  [[nodiscard]] virtual bool progress(std::string_view member, uint64_t done, uint64_t total) = 0;
  // True when the answers come from a person (a window), false for the silent stand-in.
  [[nodiscard]] virtual bool interactive() const = 0;
};

// The interaction for one call of a library. With a QApplication on the calling thread: the question is a
// modal message box and the progress window appears after about half a second, both owned by the window
// whose id is ownerWindow (a Qt window of this process; otherwise they are made transient for that native
// window). Without one (no display): no window; every overwrite question is answered No (the member is kept
// and the call's result is non-zero), and nothing cancels. A test factory, when set, answers instead.
[[nodiscard]] std::unique_ptr<Interaction> MakeInteraction(uintptr_t ownerWindow, std::string_view archive,
                                                           std::string_view libraryTitle);

// Test programs only (the program never calls it): every later MakeInteraction of this copy of the kit
// returns factory() instead; null goes back to the normal choice. Each library exports it as
// ZtKitSetTestInteraction, so a test can script the answers of a library it loaded.
using TestInteractionFactory = std::unique_ptr<Interaction> (*)();
void SetTestInteractionFactory(TestInteractionFactory factory) noexcept;

}  // namespace zt::kit

extern "C" ZT_EXPORT void ZtKitSetTestInteraction(zt::kit::TestInteractionFactory factory) noexcept;
