#include "compress/split_settings.h"

#include "platform/settings.h"
#include "compress/compression_dialog.h"

namespace zt {

StoredSplitChoice ReadSplitChoice() {
  StoredSplitChoice choice;
  choice.sizeCaption = ReadSetting("Jack", "JackRipSizeCap", "");
  choice.selfJoining = IsSelfJoining(ReadSetting("Jack", "JackRipType", "-1"));
  return choice;
}

void SaveSplitSettings(const std::string &sizeCaption, const std::string &sizeKb, bool selfJoining) {
  WriteSetting("Jack", "JackRipSizeCap", sizeCaption);
  WriteSetting("Jack", "JackRipSize", sizeKb);
  WriteSetting("Jack", "JackRipType", selfJoining ? "-1" : "0");
}

std::string StoredSplitCaption() {
  return SplitCaption(ReadSetting("JACK", "JackRipSizeCap", "1.44MB"),
                      IsSelfJoining(ReadSetting("JACK", "JackRipType", "-1")));
}

std::string StoredSplitSize() { return ReadSetting("JACK", "JackRipSize", "1423"); }

}  // namespace zt
