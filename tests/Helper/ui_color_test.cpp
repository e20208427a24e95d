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

TEST(UIColorFromHex, TextGivesChannels) {
  const struct {
    std::string hex;
    Rgb expected;
  } table[] = {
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
  for (const auto& row : table) {
    const platform::Color color = UIColor(row.hex);
    EXPECT_EQ(channel(color.red), row.expected.red) << "\"" << row.hex << "\"";
    EXPECT_EQ(channel(color.green), row.expected.green) << "\"" << row.hex << "\"";
    EXPECT_EQ(channel(color.blue), row.expected.blue) << "\"" << row.hex << "\"";
    EXPECT_EQ(color.alpha, 1.0);
  }
}

TEST(UIColorFromHex, AlphaIsPassedOnUnchanged) {
  EXPECT_EQ(UIColor("#FF8000", 0.5), platform::Color(1.0, 128 / 255.0, 0.0, 0.5));
  EXPECT_EQ(UIColor("#FF8000"), platform::Color(1.0, 128 / 255.0, 0.0, 1.0));
  EXPECT_EQ(UIColor("nonsense", 1.5).alpha, 1.5);
}

}  // namespace
}  // namespace norvale
