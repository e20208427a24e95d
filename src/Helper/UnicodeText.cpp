#include "Helper/UnicodeText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>

static_assert(std::is_same_v<UChar, char16_t>, "ICU's UChar must be char16_t");

namespace norvale {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr const char* kRootLocale = "";

bool fitsInt32(std::size_t size) {
  return size <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using CharacterIterator = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// A grapheme-cluster iterator over `text`, or null when ICU cannot make one (then callers fall
// back to code points, which is right for all plain text).
CharacterIterator characterIterator(std::u16string_view text) {
  if (!fitsInt32(text.size())) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  CharacterIterator iterator(ubrk_open(UBRK_CHARACTER, kRootLocale, text.data(),
                                       static_cast<int32_t>(text.size()), &status));
  if (U_FAILURE(status)) return nullptr;
  return iterator;
}

std::size_t nextCodePoint(std::u16string_view text, std::size_t index) {
  if (U16_IS_LEAD(text[index]) && index + 1 < text.size() && U16_IS_TRAIL(text[index + 1])) {
    return index + 2;
  }
  return index + 1;
}

}  // namespace

std::u16string utf16FromUtf8(std::string_view text) {
  // Texts beyond ICU's 32-bit lengths are no host's text; they read as one unknown character.
  if (!fitsInt32(text.size())) return std::u16string(1, kReplacement);
  const auto length = static_cast<int32_t>(text.size());
  // UTF-16 never needs more code units than UTF-8 has bytes.
  std::u16string out(text.size(), u'\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, &written, text.data(), length, kReplacement, nullptr,
                       &status);
  if (U_FAILURE(status)) return std::u16string(1, kReplacement);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

bool isWhitespaceOrNewline(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::u16string_view trimWhitespaceAndNewlines(std::u16string_view text) {
  // Every White_Space code point lies in the BMP, so a surrogate never trims.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isWhitespaceOrNewline(text[begin])) ++begin;
  while (end > begin && isWhitespaceOrNewline(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::u16string uppercased(std::u16string_view text) {
  if (text.empty() || !fitsInt32(text.size())) return std::u16string(text);
  std::u16string out(text.size(), u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed = u_strToUpper(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                        static_cast<int32_t>(text.size()), kRootLocale, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(needed));
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(needed));
    return out;
  }
  // Only a text grown past ICU's limits gets here: left as it was.
  return std::u16string(text);
}

std::u16string_view firstCharacter(std::u16string_view text) {
  if (text.empty()) return text;
  const auto iterator = characterIterator(text);
  if (!iterator) return text.substr(0, nextCodePoint(text, 0));
  const int32_t end = ubrk_following(iterator.get(), 0);
  return text.substr(0, end == UBRK_DONE ? text.size() : static_cast<std::size_t>(end));
}

std::size_t characterCount(std::u16string_view text) {
  if (text.empty()) return 0;
  std::size_t count = 0;
  if (const auto iterator = characterIterator(text)) {
    ubrk_first(iterator.get());
    while (ubrk_next(iterator.get()) != UBRK_DONE) ++count;
    return count;
  }
  for (std::size_t i = 0; i < text.size(); i = nextCodePoint(text, i)) ++count;
  return count;
}

}  // namespace norvale
