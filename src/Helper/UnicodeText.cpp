#include "Helper/UnicodeText.h"

namespace norvale {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kZeroWidthJoiner = 0x200D;

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

void appendUpper(char32_t c, std::u32string& out) {
  if (c >= U'a' && c <= U'z') {
    out += c - 0x20;
  } else if (c < 0x80) {
    out += c;
  } else if (c == 0xDF) {  // ß
    out += U"SS";
  } else if (c == 0xB5) {  // micro sign
    out += 0x039C;
  } else if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
    out += c - 0x20;
  } else if (c == 0xFF) {
    out += 0x0178;
  } else if (c == 0x0131) {  // dotless i
    out += U'I';
  } else if (c == 0x017F) {  // long s
    out += U'S';
  } else if (c == 0x0149) {  // n preceded by apostrophe
    out += U"\u02BCN";
  } else if ((c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177)) {
    out += (c & 1) ? c - 1 : c;
  } else if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) {
    out += (c & 1) ? c : c - 1;
  } else if (c == 0x03C2) {  // final sigma
    out += 0x03A3;
  } else if (c >= 0x03B1 && c <= 0x03C9) {
    out += c - 0x20;
  } else if (c >= 0x0430 && c <= 0x044F) {
    out += c - 0x20;
  } else if (c >= 0x0450 && c <= 0x045F) {
    out += c - 0x50;
  } else if (c >= 0xFB00 && c <= 0xFB06) {  // Latin ligatures ff, fi, fl, ffi, ffl, st
    static constexpr const char32_t* kLigatures[] = {U"FF",  U"FI", U"FL", U"FFI",
                                                     U"FFL", U"ST", U"ST"};
    out += kLigatures[c - 0xFB00];
  } else {
    out += c;
  }
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += lead;
      ++i;
      continue;
    }
    int length = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07, min = 0x10000;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      valid = isContinuation(byte);
      c = (c << 6) | (byte & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are ill-formed too.
    valid = valid && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (valid) {
      out += c;
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

bool isWhitespaceOrNewline(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::u32string_view trimWhitespaceAndNewlines(std::u32string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isWhitespaceOrNewline(text[begin])) ++begin;
  while (end > begin && isWhitespaceOrNewline(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::u32string uppercased(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUpper(c, out);
  return out;
}

bool isExtendingMark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == kZeroWidthJoiner;
}

std::size_t characterCount(std::u32string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (isExtendingMark(c) && i > 0) continue;
    if (i > 0 && text[i - 1] == kZeroWidthJoiner) continue;
    if (c == U'\n' && i > 0 && text[i - 1] == U'\r') continue;
    ++count;
  }
  return count;
}

}  // namespace norvale
