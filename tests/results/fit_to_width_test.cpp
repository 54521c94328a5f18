#include "results/fit_to_width.h"

#include <gtest/gtest.h>

#include "results/result_window.h"

namespace zt {
namespace {

TEST(FitToWidth, TheExamplesHold) {
  struct Case {
    std::string_view text;
    int bytes;
    std::string want;
  };
  const Case cases[] = {
      {"C:/a.lzh", 8, std::string(17, ' ') + "C:/a.lzh"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", 25, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26, "...EFGHIJKLMNOPQRSTUVWXYZ"},
      {"C:/書類/写真/旅行の写真アルバム.zip", 35, "...旅行の写真アルバム.zip"},
      {"C:/データ/新しいフォルダ/資料.lzh", 33, "....しいフォルダ/資料.lzh"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(AnsiByteLength(cases[i].text), cases[i].bytes) << "case " << i;
    const std::string got = FitToWidth(cases[i].text, 25);
    EXPECT_EQ(got, cases[i].want) << "case " << i;
    EXPECT_EQ(AnsiByteLength(got), 25) << "case " << i;
  }
}

TEST(FitToWidth, CodePage932Widths) {
  struct Case {
    std::string_view text;
    int want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc/", 4},
      {"ｱｲｳｴｵ", 5},          // half-width katakana: one byte each
      {"アイウ", 6},          // full-width katakana
      {"漢字表", 6},          // 表 is 0x95 0x5C: still two bytes
      {"ＡＢ①", 6},           // full-width Latin and NEC specials are in the code page
      {"αΩ", 4},              // Greek is double-byte in code page 932
      {"é", 1},               // not in the code page, narrow
      {"한글", 4},            // not in the code page, East Asian wide
      {"\xF0\x9F\x98\x80", 2},  // an emoji: wide
      {"a\xff\xfe" "b", 4},   // bytes that are not UTF-8 count one each
      {"\xE3\x81", 2},        // a truncated sequence: two stray bytes
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(AnsiByteLength(cases[i].text), cases[i].want) << "case " << i;
}

TEST(FitToWidth, MixedNamesAreAlwaysExactlyTheWidthAndNeverSplitACharacter) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      // a tail of 22 bytes of half-width characters only: kept as it is
      {"/home/user/ｱｰｶｲﾌﾞ/ｱｰｶｲﾌﾞ_2024.lzh", "...ｱｰｶｲﾌﾞ/ｱｰｶｲﾌﾞ_2024.lzh"},
      // the last 22 characters hold double-byte ones: cut at a character boundary, a fourth dot for the byte
      {"/home/user/写真/2024年/夏休み/海.jpg", "..../2024年/夏休み/海.jpg"},
      {"/home/写真写真写真写真写真写真写真写真写真写真.zip", "...真写真写真写真写真.zip"},
      // one byte short after dropping a double-byte character: a fourth dot
      {"あいうえおかきくけこさしすせそa", "....かきくけこさしすせそa"},
      {std::string(4000, 'a') + "/末尾.lzh", "..." + std::string(13, 'a') + "/末尾.lzh"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string got = FitToWidth(cases[i].text, 25);
    EXPECT_EQ(got, cases[i].want) << "case " << i;
    EXPECT_EQ(AnsiByteLength(got), 25) << "case " << i;
  }
}

TEST(FitToWidth, DisplayPathShowsBadBytesAndLineBreaksAsQuestionMarks) {
  EXPECT_EQ(DisplayPath("/t/a\xff" "b.lzh"), "/t/a?b.lzh");
  EXPECT_EQ(DisplayPath("/t/a\nb\r.lzh"), "/t/a?b?.lzh");
  EXPECT_EQ(DisplayPath("/t/資料.lzh"), "/t/資料.lzh");
}

TEST(ResultLine, TheKindColumnStartsAtThe31stByte) {
  const std::string paths[] = {"/a.lzh", "/home/user/ダウンロード/とても長い名前のアーカイブ.lzh",
                               "/t/\xff\xfe\xfd.zip", "/t/a\nb.zip", std::string(4000, 'x'),
                               "/home/写真写真写真写真写真写真写真写真写真写真.zip"};
  for (size_t i = 0; i < std::size(paths); ++i) {
    const std::string line = ResultLine(paths[i], "LZH", "正常");
    const size_t kindAt = line.rfind("LZH");
    ASSERT_NE(kindAt, std::string::npos);
    EXPECT_EQ(AnsiByteLength(line.substr(0, kindAt)), 30) << "case " << i;
    EXPECT_EQ(line.substr(kindAt), "LZH     正常") << "case " << i;
    EXPECT_EQ(line.find('\n'), std::string::npos) << "case " << i << ": one file is one line";
  }
  EXPECT_EQ(ResultLine("/a.bin", "UnKnown"), std::string(19, ' ') + "/a.bin     UnKnown");
}

}  // namespace
}  // namespace zt
