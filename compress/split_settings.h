// The split settings as stored under section "Jack": the piece size chosen from common media sizes or
// typed in, and whether the pieces join themselves.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zt {

struct SplitSizeChoice {
  std::string_view text;  // the list entry, stored as "JackRipSizeCap"
  std::string_view size;  // kilobytes, a little below the nominal media size; "" = the user types one
};
inline constexpr std::array<SplitSizeChoice, 5> kSplitSizeChoices{{
    {"720KB", "711"}, {"1.44MB", "1423"}, {"128MB", "122622"}, {"230MB", "220948"}, {"その他", ""}}};

// What the split settings window starts from: the entry stored (none when the key is missing or names no
// entry) and the mode (self-joining unless "JackRipType" is stored as anything but -1).
struct StoredSplitChoice {
  std::string sizeCaption;
  bool selfJoining = true;
};
[[nodiscard]] StoredSplitChoice ReadSplitChoice();

// Saves what "O K" confirms: the entry's text ("" for none), the size as typed, the mode as "-1" or "0".
void SaveSplitSettings(const std::string &sizeCaption, const std::string &sizeKb, bool selfJoining);

// What the compression dialog shows and hands the run: "(1.44MB 自己結合)" and "1423" with nothing stored.
[[nodiscard]] std::string StoredSplitCaption();
[[nodiscard]] std::string StoredSplitSize();

}  // namespace zt
