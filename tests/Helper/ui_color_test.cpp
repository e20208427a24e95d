// UIColor from hexadecimal text: trimming, one "#", exactly six characters, the scanner's rules,
// and the grey fallback.
#include "Helper/UIColorExtensions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace norvale {
namespace {

struct Rgb {
  int red, green, blue;
};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb kGrey{0x99, 0x99, 0x99};

// A channel back in 8 bits; also checks it is exactly n/255.
int channel(double value) {
  const double scaled = value * 255.0;
  EXPECT_DOUBLE_EQ(scaled, std::round(scaled)) << value;
  return static_cast<int>(std::lround(scaled));
}

struct Row {
  std::string hex;
  Rgb expected;
};

template <std::size_t N>
void check(const Row (&table)[N]) {
  for (const auto& row : table) {
    const platform::Color color = UIColor(row.hex);
    EXPECT_EQ(channel(color.red), row.expected.red) << "\"" << row.hex << "\"";
    EXPECT_EQ(channel(color.green), row.expected.green) << "\"" << row.hex << "\"";
    EXPECT_EQ(channel(color.blue), row.expected.blue) << "\"" << row.hex << "\"";
    EXPECT_EQ(color.alpha, 1.0);
  }
}

TEST(UIColorFromHex, TextGivesChannels) {
  const Row table[] = {
      {"#FFFFFF", kWhite},
      {"ffffff", kWhite},
      {"  \t#ffffff\n", kWhite},
      {"\u00A0\u3000#FFFFFF\u2028\u0085", kWhite},
      {"#999999", kGrey},
      {"", kGrey},
      {"#", kGrey},
      {"   ", kGrey},
      {"#FFF", kGrey},      // no short form
      {"##FFFFFF", kGrey},  // one "#" removed, seven characters left
      {"FF00FF80", kGrey},  // no alpha in the text
      {"12345G", {0x01, 0x23, 0x45}},
      {"GGGGGG", kGrey},
      {"0X12AB", {0x00, 0x12, 0xAB}},
      {"0x12ab", {0x00, 0x12, 0xAB}},
      {"# 12345", {0x01, 0x23, 0x45}},  // the blank after "#" is skipped by the scan
      {"AB#DEF", {0x00, 0x00, 0xAB}},
      {"#00FF7f", {0x00, 0xFF, 0x7F}},
      {"0XGGGG", kGrey},  // a prefix without digits stores nothing
      {"-12345", kGrey},  // a sign is not a digit
      // Length counts user-perceived characters after upper-casing.
      {"1234\u00DF", {0x00, 0x12, 0x34}},    // "ß" becomes "SS": six characters
      {"12345\u00DF", kGrey},                // seven after upper-casing
      {"1234\uFB01", {0x01, 0x23, 0x4F}},    // the "fi" ligature becomes "FI"
      {"12345\u00E9", {0x01, 0x23, 0x45}},   // "É" is one character
      {"12345e\u0301", {0x12, 0x34, 0x5E}},  // "e" with a combining accent is one character
      {"#\u0301FFFFF", kGrey},               // "#" with a combining accent is no hash sign
      {"\xFF"
       "12345",
       kGrey},  // an ill-formed byte is a character, not a digit
  };
  check(table);
}

// Six characters as a person sees them: the count follows grapheme clusters, not code points, and
// is taken after full upper-casing and after the "#" is gone.
TEST(UIColorFromHex, LengthCountsUserPerceivedCharacters) {
  const Row table[] = {
      // Two regional indicators are one flag; they pair up from the start of the run.
      {"12345\U0001F1EB\U0001F1F7", {0x01, 0x23, 0x45}},
      {"#12345\U0001F1EB\U0001F1F7", {0x01, 0x23, 0x45}},
      {"1234\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", {0x00, 0x12, 0x34}},  // two flags
      {"1234\U0001F1EB\U0001F1F7\U0001F1E9", {0x00, 0x12, 0x34}},  // a flag and a lone indicator
      {"12345\U0001F1EB\U0001F1F7\U0001F1E9", kGrey},              // the same: seven
      // An emoji keeps its skin tone and everything joined to it by zero-width joiners.
      {"12345\U0001F44D\U0001F3FD", {0x01, 0x23, 0x45}},
      {"12345\U0001F469\U0001F3FD\u200D\U0001F4BB", {0x01, 0x23, 0x45}},
      {"12345\U0001F468\u200D\U0001F469\u200D\U0001F467", {0x01, 0x23, 0x45}},
      // A letter keeps its combining marks, from any block; the scan stops at the first mark.
      {"1234A\u0308\u0301B", {0x01, 0x23, 0x4A}},
      {"12345a\u0483", {0x12, 0x34, 0x5A}},
      {"12345\u0915\u093F", {0x01, 0x23, 0x45}},  // a spacing vowel sign joins its consonant
      // Conjoining Hangul jamo make one syllable, also after a precomposed one.
      {"12345\u1100\u1161\u11A8", {0x01, 0x23, 0x45}},
      {"12345\uAC00\u11A8", {0x01, 0x23, 0x45}},
      {"1234\u1100\u1161\u11A8\u1100", {0x00, 0x12, 0x34}},  // a syllable and a lone jamo
      // CR LF is one character; the scan skips it like any leading white space.
      {"#\r\n12345", {0x01, 0x23, 0x45}},
      {"#\r\n1234", kGrey},
      // Upper-casing may grow the text before it is counted.
      {"ABCDE\u00DF", kGrey},               // six as given, seven as "ABCDESS"
      {"1234\uFB00", {0x12, 0x34, 0xFF}},   // "ff" becomes "FF"
      {"123\uFB03", {0x01, 0x23, 0xFF}},    // "ffi" becomes "FFI": six, the scan stops at "I"
      {"1234\uFB13", {0x00, 0x12, 0x34}},   // an Armenian ligature becomes two capitals
      {"1234\u1FB3", {0x00, 0x12, 0x34}},   // alpha with iota subscript becomes "AI"
      {"12345\u0390", {0x01, 0x23, 0x45}},  // one character, three code points in capitals
      // A broken UTF-8 sequence is one character, each stray byte another.
      {"12345\xE2\x82", {0x01, 0x23, 0x45}},
      {"12345\xFF", {0x01, 0x23, 0x45}},
      {"12345\xC0\xA0", kGrey},
      {std::string("12345\0", 6), {0x01, 0x23, 0x45}},  // a NUL is a character, not the end
  };
  check(table);
}

TEST(UIColorFromHex, AlphaIsPassedOnUnchanged) {
  EXPECT_EQ(UIColor("#FF8000", 0.5), platform::Color(1.0, 128 / 255.0, 0.0, 0.5));
  EXPECT_EQ(UIColor("#FF8000"), platform::Color(1.0, 128 / 255.0, 0.0, 1.0));
  EXPECT_EQ(UIColor("nonsense", 1.5).alpha, 1.5);
}

}  // namespace
}  // namespace norvale
