// Reading a picture file the user chose as the wallpaper.
#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace zt {

// The picture file as an image; nothing for a path that is not a regular file (a FIFO would block)
// or whose content no image reader understands. Read by name, the reader tries the suffix's format first
// and then the content, loading only the plugin it needs; a name that Qt cannot spell (not UTF-8) is read
// as bytes and left to every reader to recognise.
[[nodiscard]] std::optional<QImage> ReadPicture(const std::string &path);

}  // namespace zt
