// A colour from hexadecimal text: trimmed, upper-cased, one leading "#" dropped, and exactly six
// characters scanned as a hexadecimal number; anything else keeps the grey 0x999999.
#include "Helper/UIColorExtensions.h"

#include <cstdint>
#include <optional>
#include <string>

#include "Helper/UnicodeText.h"

namespace norvale {

namespace {

constexpr uint32_t kFallbackGrey = 0x999999;

std::optional<uint32_t> hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return std::nullopt;
}

// A hexadecimal integer scan: leading white space skipped, an optional "0X" (or "0x"), then the
// digits up to the first non-digit, UTF-16 unit by unit. Absent when no digit follows; a sign is
// not a digit.
std::optional<uint32_t> scanHexInt(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isWhitespaceOrNewline(text[i])) ++i;
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'X' || text[i + 1] == u'x')) {
    i += 2;
  }
  std::optional<uint32_t> value;
  for (; i < text.size(); ++i) {
    const auto digit = hexDigit(text[i]);
    if (!digit) break;
    // Saturates like the platform's scanner; six characters never come near the limit.
    const uint64_t next = uint64_t{value.value_or(0)} * 16 + *digit;
    value = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
  }
  return value;
}

}  // namespace

platform::Color UIColor(std::string_view hex, double alpha) {
  const std::u16string decoded = utf16FromUtf8(hex);
  const std::u16string upper = uppercased(trimWhitespaceAndNewlines(decoded));
  std::u16string_view text = upper;

  uint32_t value = kFallbackGrey;
  // Only a whole "#" character: one with a combining mark or a keycap is another character.
  if (firstCharacter(text) == u"#") text.remove_prefix(1);
  if (characterCount(text) == 6) {
    if (const auto scanned = scanHexInt(text)) value = *scanned;
  }

  const double red = static_cast<double>((value & 0xFF0000) >> 16) / 255.0;
  const double green = static_cast<double>((value & 0x00FF00) >> 8) / 255.0;
  const double blue = static_cast<double>(value & 0x0000FF) / 255.0;
  return platform::Color(red, green, blue, alpha);
}

}  // namespace norvale
