// A hand-written tokenizer: the command texts follow the Windows archiver libraries' quoting, which no
// general library parses.
#include "libraries/kit/command_text.h"

#include <cstdio>
#include <fstream>
#include <sstream>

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

bool ReadResponseFile(const std::string &path, std::string &content, CommandTextError *error) {
  if (path.empty()) return Fail(error, "response file name missing");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot read the response file " + path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  content = buffer.str();
  if (content.size() > kMaxResponseFileBytes) return Fail(error, "response file too large");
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
