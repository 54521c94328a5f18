// Hand-written: Qt's QSettings rewrites the whole file in its own layout and escapes values, while the
// settings file must keep foreign lines byte for byte and match names case-insensitively, first match first.
#include "platform/ini_file.h"

#include "platform/ascii_case.h"
#include "platform/file_attributes.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace zt::ini {
namespace {

// One line of the file: its bytes as found (without the line end) and what they mean.
struct Line {
  std::string raw;
  enum Kind { Other, Section, Key } kind = Other;
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed, then one pair of enclosing quotes taken off
};

std::string_view Trim(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A value that begins and ends with '"' reads without that pair, so a value whose own spaces or quotes would be
// lost in the trimming is written between quotes: " a " as "\" a \"".
std::string Unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

std::string Quoted(std::string_view value) {
  const bool needs = Trim(value).size() != value.size() || (value.size() >= 2 && value.front() == '"' && value.back() == '"');
  return needs ? "\"" + std::string(value) + "\"" : std::string(value);
}

Line Parse(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  const std::string_view text = Trim(line.raw);
  if (text.size() >= 2 && text.front() == '[') {
    if (const auto close = text.find(']'); close != std::string_view::npos) {
      line.kind = Line::Section;
      line.name = Trim(text.substr(1, close - 1));
    }
  } else if (const auto eq = text.find('='); eq != std::string_view::npos && !text.starts_with(';')) {
    line.kind = Line::Key;
    line.name = Trim(text.substr(0, eq));
    line.value = Unquoted(Trim(text.substr(eq + 1)));
  }
  return line;
}

// A file's lines; line ends and a byte-order mark are put back as found when it is written.
struct Contents {
  std::vector<Line> lines;
  bool bom = false;
  bool crlf = false;
};

// nullopt when the file cannot be read (missing, not a regular file, no permission).
std::optional<Contents> Load(const std::string &file) {
  if (!IsRegularFile(file)) return std::nullopt;  // never open a FIFO or device: it could block
  QFile f(QFile::decodeName(file.c_str()));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  std::string_view rest(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  Contents c;
  c.bom = rest.starts_with("\xEF\xBB\xBF");  // from a Windows editor
  if (c.bom) rest.remove_prefix(3);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string raw(rest.substr(0, end));  // a CR stays in raw, so the line is written back unchanged
    if (c.lines.empty()) c.crlf = raw.ends_with('\r');
    c.lines.push_back(Parse(std::move(raw)));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return c;
}

struct Match {
  std::ptrdiff_t section = -1;  // the first header of the section
  std::ptrdiff_t key = -1;      // the first line of the key in that section's runs
};

// The first key line under any header of the section, in file order; else just the first header.
Match Find(const std::vector<Line> &lines, std::string_view section, std::string_view key) {
  Match m;
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line &l = lines[i];
    if (l.kind == Line::Section) {
      inSection = SameAsciiName(l.name, section);
      if (inSection && m.section < 0) m.section = static_cast<std::ptrdiff_t>(i);
    } else if (inSection && l.kind == Line::Key && SameAsciiName(l.name, key)) {
      m.key = static_cast<std::ptrdiff_t>(i);
      return m;
    }
  }
  return m;
}

// Cuts to at most max bytes without splitting a UTF-8 sequence; bytes that are not UTF-8 count singly.
std::string CutAtCharacter(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  std::size_t cut = max;
  if (continuation(at(max))) {  // the first byte left out may belong to a character that began before it
    std::size_t lead = max;
    while (lead > 0 && max - lead < 3 && continuation(at(lead - 1))) --lead;
    if (lead > 0) {
      const unsigned char c = at(lead - 1);
      const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
      if (lead - 1 + length > max) cut = lead - 1;
    }
  }
  s.resize(cut);
  return s;
}

}  // namespace

std::optional<std::string> ReadValue(const std::string &file, std::string_view section, std::string_view key) {
  const auto lines = Load(file);
  if (!lines) return std::nullopt;
  const Match m = Find(lines->lines, section, key);
  if (m.key < 0) return std::nullopt;
  std::string value = lines->lines[m.key].value;
  if (const auto zero = value.find('\0'); zero != std::string::npos) value.resize(zero);
  return CutAtCharacter(std::move(value), kMaxValueBytes);
}

bool WriteValue(const std::string &file, std::string_view section, std::string_view key, std::string_view value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  const QString name = QFile::decodeName(file.c_str());
  struct stat st {};
  const bool exists = ::stat(file.c_str(), &st) == 0;
  // A folder, FIFO or device is never replaced; nor is a read-only file, even for root (no write bit at all).
  if (exists && (!S_ISREG(st.st_mode) || !(st.st_mode & 0222) || ::access(file.c_str(), W_OK) != 0)) return false;

  Contents contents;
  if (exists) {
    auto loaded = Load(file);
    if (!loaded) return false;  // unreadable: replacing it would lose what it holds
    contents = std::move(*loaded);
  }
  std::vector<Line> &lines = contents.lines;
  const std::string eol = contents.crlf ? "\r" : "";
  const std::string keyLine = std::string(key) + "=" + Quoted(value) + eol;
  const Match m = Find(lines, section, key);
  if (m.key >= 0) {
    lines[m.key] = Parse(keyLine);
  } else if (m.section >= 0) {
    // After the section's last key or comment, before the blank lines that separate it from the next one.
    std::size_t at = m.section + 1;
    for (std::size_t i = at; i < lines.size() && lines[i].kind != Line::Section; ++i)
      if (!Trim(lines[i].raw).empty()) at = i + 1;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Parse(keyLine));
  } else {
    lines.push_back(Parse("[" + std::string(section) + "]" + eol));
    lines.push_back(Parse(keyLine));
  }

  QByteArray out = contents.bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
  for (const Line &l : lines) out.append(l.raw.data(), static_cast<qsizetype>(l.raw.size())).append('\n');
  QSaveFile save(name);  // writes a temporary file beside it, flushes it to disk and renames it over
  if (!save.open(QIODevice::WriteOnly)) return false;
  if (save.write(out) != out.size() || !save.flush()) {
    save.cancelWriting();
    return false;
  }
  return save.commit();
}

}  // namespace zt::ini
