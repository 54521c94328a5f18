// The settings file's format: a small INI reader and writer standing in for the private-profile calls.
// Section and key names match without regard to ASCII case; the first match in the file wins; every other
// line (comments, unknown keys, blank lines) is kept byte for byte. Spaces around keys and values are not
// part of them, and one pair of double quotes enclosing a value is taken off: "Back=\" a.jpg \"" reads " a.jpg ".
// Values are UTF-8 (bytes passed through unchanged).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zt::ini {

// The most a read returns, like a 1 024-byte buffer with its terminating zero.
inline constexpr std::size_t kMaxValueBytes = 1023;

// The value of section/key, cut at the first zero byte and then to kMaxValueBytes at a character boundary.
// nullopt when the file (a regular file, or a link to one), the section or the key is missing or unreadable;
// "" for a key that is present with an empty value.
[[nodiscard]] std::optional<std::string> ReadValue(const std::string &file, std::string_view section,
                                                   std::string_view key);

// Sets section/key to value, adding the file, the section or the key where missing. A value with spaces or
// tabs at either end, or that is itself enclosed in quotes, is written between quotes so it reads back as is. The file is replaced
// atomically (a temporary file beside it, flushed, then renamed), so a reader never sees half a file.
// false, with the file untouched, when it cannot be written: a folder, a read-only file or folder, or a value
// holding a line break or zero byte (it could not be read back as written).
bool WriteValue(const std::string &file, std::string_view section, std::string_view key, std::string_view value);

}  // namespace zt::ini
