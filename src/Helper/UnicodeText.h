// Unicode rules for host-supplied texts, backed by ICU: UTF-8 to UTF-16, the White_Space set,
// full upper-casing and user-perceived characters (extended grapheme clusters).
// Context: any thread (pure functions; no state shared between calls).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvale {

// UTF-16 of UTF-8 text. Each maximal ill-formed subsequence becomes one U+FFFD, so broken text
// never reads as blank and a broken sequence counts as one character.
std::u16string utf16FromUtf8(std::string_view text);

// The White_Space property: separators of general category Z, the tab, U+000A to U+000D and
// U+0085. Not U+200B or U+FEFF.
bool isWhitespaceOrNewline(char32_t c);

// `text` without white space and line breaks at either end (code point by code point).
std::u16string_view trimWhitespaceAndNewlines(std::u16string_view text);

// Full upper-case mapping with the root locale; the text may grow ("ß" becomes "SS", "ﬁ" "FI").
std::u16string uppercased(std::u16string_view text);

// The first user-perceived character of `text` (empty for an empty text).
std::u16string_view firstCharacter(std::u16string_view text);

// Number of user-perceived characters: a flag, an emoji with its modifiers or joined by zero-width
// joiners, a letter with its combining marks, a Hangul syllable of jamo and CR LF each count one.
std::size_t characterCount(std::u16string_view text);

}  // namespace norvale
