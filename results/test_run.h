// The archive test run: what a drop on "検査" does.
#pragma once

#include "archivers/library_table.h"
#include "platform/run_interfaces.h"
#include "results/result_window.h"

namespace zt {

// Opens the result window ("検査結果") over the panel, then gives each dropped path, in drop order, one line:
// the kind and the verdict of its library's check with mode 2 ("正常" non-zero, "異常！" zero), "Skip" for
// GCA, JACK and kinds whose library is absent, nothing when the library was busy or for GIF/BMP; "UnKnown"
// lines have no verdict column; folders get no line. The window stays open, the panel disabled.
// A file that cannot be read gets "UnKnown" and "異常！" and the run goes on.
// A drop without a file list only shows the refusal message.
void RunArchiveTest(const DropData &drop, Panel &panel, ArchiverTable &libs,
                    const LibraryAvailability &availability, ResultWindow &window);

}  // namespace zt
