// A hand-written tokenizer: the command texts follow the Windows archiver libraries' quoting, which no
// general library parses.
#include "libraries/kit/command_text.h"

#include <cstdio>

#include "libraries/codecs/file_stream.h"

namespace zt::kit {
namespace {

constexpr size_t kMaxResponseFileBytes = 16u << 20;

using Word = CommandWord;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits one text into words; false on an unbalanced quote.
bool SplitWords(std::string_view text, std::vector<Word> &words) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) break;
    Word word;
    bool inQuote = false;
    while (i < text.size() && (inQuote || !IsBlank(text[i]))) {
      if (text[i] == '"') {
        inQuote = !inQuote;
        word.quoted = true;
      } else {
        word.text += text[i];
      }
      ++i;
    }
    if (inQuote) return false;
    words.push_back(std::move(word));
  }
  return true;
}

bool Fail(CommandTextError *error, std::string message) {
  if (error) error->message = std::move(message);
  return false;
}

// A regular file only (a FIFO or a device would block or never end), read no further than the limit.
bool ReadResponseFile(const std::string &path, std::string &content, CommandTextError *error) {
  if (path.empty()) return Fail(error, "response file name missing");
  codecs::FileSource file;
  if (!file.open(path)) return Fail(error, "cannot read the response file " + path + " (not a regular file?)");
  if (file.size() > kMaxResponseFileBytes) return Fail(error, "response file too large");
  content.resize(static_cast<size_t>(file.size()));
  const long got = file.readAt(0, reinterpret_cast<uint8_t *>(content.data()), content.size());
  if (got < 0) return Fail(error, "cannot read the response file " + path);
  content.resize(static_cast<size_t>(got));  // a file that shrank meanwhile; one that grew is read to its size
  if (content.find('\0') != std::string::npos) return Fail(error, "NUL byte in the response file");
  return true;
}

}  // namespace

std::optional<std::vector<CommandWord>> SplitCommandWords(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) text = text.substr(0, text.find('\0'));
  std::vector<CommandWord> words;
  if (!SplitWords(text, words)) return std::nullopt;
  return words;
}

bool CommandText::hasSwitch(std::string_view name) const {
  for (const auto &s : switches)
    if (s == name) return true;
  return false;
}

std::optional<std::string> CommandText::switchValue(std::string_view prefix) const {
  for (const auto &s : switches)
    if (s.size() >= prefix.size() && std::string_view(s).substr(0, prefix.size()) == prefix)
      return s.substr(prefix.size());
  return std::nullopt;
}

std::optional<CommandText> ParseCommandText(std::string_view text, CommandTextError *error) {
  if (text.find('\0') != std::string_view::npos) text = text.substr(0, text.find('\0'));
  std::vector<Word> top;
  if (!SplitWords(text, top)) {
    Fail(error, "unbalanced quote in the command text");
    return std::nullopt;
  }
  std::vector<Word> words;
  for (auto &w : top) {
    if (!w.text.empty() && w.text[0] == '@') {
      std::string content;
      if (!ReadResponseFile(w.text.substr(1), content, error)) return std::nullopt;
      if (!SplitWords(content, words)) {
        Fail(error, "unbalanced quote in the response file");
        return std::nullopt;
      }
    } else {
      words.push_back(std::move(w));
    }
  }
  if (words.empty()) {
    Fail(error, "empty command text");
    return std::nullopt;
  }
  CommandText result;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word &w = words[i];
    if (!w.quoted && !w.text.empty() && w.text[0] == '-')
      result.switches.push_back(w.text);
    else if (i == 0 && !w.quoted && !w.text.empty())
      result.command = w.text;
    else
      result.paths.push_back(w.text);
  }
  return result;
}

}  // namespace zt::kit
