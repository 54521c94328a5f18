// Turns the data of a drop into the list the zones hand on.
#pragma once

#include "platform/run_interfaces.h"

#include <optional>
#include <string>

class QMimeData;
class QUrl;

namespace zt {

// The local path of a file: URL as raw bytes, percent-decoded byte by byte so that names that are not
// valid UTF-8 survive; nullopt for any URL that is not a local file.
// "file:///tmp/caf%E9.lzh" -> "/tmp/caf\xE9.lzh"; "file://server/share/a" -> "//server/share/a";
// "trash:///x" -> nullopt
[[nodiscard]] std::optional<std::string> LocalPathBytes(const QUrl &url);

// The local paths in drop order; no list at all when the drop has no URLs or any of them is not local.
[[nodiscard]] DropData DropDataFromMime(const QMimeData *mime);

}  // namespace zt
