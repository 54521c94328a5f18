#include "results/fit_to_width.h"

#include <iconv.h>
#include <locale.h>
#include <wchar.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace zt {
namespace {

// One decoded character: its code point (or -1 for a byte that is not valid UTF-8) and its byte span.
struct Char {
  char32_t cp;
  size_t begin, size;
};

// Decodes one UTF-8 sequence at text[i]; an invalid or truncated sequence yields one byte with cp -1.
Char DecodeAt(std::string_view text, size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, i, 1};
  size_t n = 0;
  char32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07, min = 0x10000;
  else return {static_cast<char32_t>(-1), i, 1};
  if (i + n > text.size()) return {static_cast<char32_t>(-1), i, 1};
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {static_cast<char32_t>(-1), i, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {static_cast<char32_t>(-1), i, 1};
  return {cp, i, n};
}

std::vector<Char> Decode(std::string_view text) {
  std::vector<Char> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    out.push_back(DecodeAt(text, i));
    i += out.back().size;
  }
  return out;
}

// Display width of a character code page 932 cannot hold, from the C library's Unicode tables.
int DisplayWidth(char32_t cp) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!utf8) return 1;
  const locale_t old = uselocale(utf8);
  const int w = wcwidth(static_cast<wchar_t>(cp));
  uselocale(old);
  return w == 2 ? 2 : 1;
}

// Bytes of one basic-plane character in code page 932 (0 = not in the code page), asked of iconv the first
// time that character is measured: a run's paths hold a few dozen distinct characters, and converting the
// whole plane up front cost the first line with a Japanese name about 3 ms.
int Cp932Bytes(char32_t c) {
  static std::array<std::atomic<unsigned char>, 0x10000> known{};  // 0 = not asked yet, else bytes + 1
  if (const unsigned char k = known[c].load(std::memory_order_relaxed); k != 0) return k - 1;
  static std::mutex lock;
  const std::lock_guard<std::mutex> held(lock);
  static const iconv_t cd = iconv_open("CP932", "UTF-32LE");
  unsigned char bytes = 0;
  if (cd != reinterpret_cast<iconv_t>(-1) && !(c >= 0xD800 && c <= 0xDFFF)) {
    unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8), 0, 0};
    char out[8];
    char *ip = reinterpret_cast<char *>(in), *op = out;
    size_t il = sizeof in, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0)
      bytes = static_cast<unsigned char>(sizeof out - ol);
  }
  known[c].store(static_cast<unsigned char>(bytes + 1), std::memory_order_relaxed);
  return bytes;
}

int Width(const Char &c) {
  if (c.cp == static_cast<char32_t>(-1)) return 1;
  if (c.cp < 0x80) return 1;
  if (c.cp < 0x10000) {
    if (const int w = Cp932Bytes(c.cp); w > 0) return w;
  }
  return DisplayWidth(c.cp);
}

int Bytes(const std::vector<Char> &chars, size_t from) {
  int n = 0;
  for (size_t i = from; i < chars.size(); ++i) n += Width(chars[i]);
  return n;
}

}  // namespace

int AnsiByteLength(std::string_view text) { return Bytes(Decode(text), 0); }

std::string FitToWidth(std::string_view text, int16_t w) {
  const std::vector<Char> chars = Decode(text);
  const int n = Bytes(chars, 0);
  if (n <= w) return std::string(static_cast<size_t>(w - n), ' ') + std::string(text);
  const size_t keep = static_cast<size_t>(w - 3);
  size_t from = chars.size() > keep ? chars.size() - keep : 0;  // the last w - 3 characters
  std::string dots = "...";
  if (Bytes(chars, from) != static_cast<int>(chars.size() - from)) {
    while (Bytes(chars, from) > w - 3) ++from;
    if (Bytes(chars, from) < w - 3) dots += '.';
  }
  return dots + std::string(text.substr(from < chars.size() ? chars[from].begin : text.size()));
}

std::string DisplayPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    const Char c = DecodeAt(path, i);
    if (c.cp == static_cast<char32_t>(-1) || c.cp < 0x20 || c.cp == 0x7F) out += '?';
    else out.append(path.substr(i, c.size));
    i += c.size;
  }
  return out;
}

}  // namespace zt
