// Small Unicode text helpers for host-supplied texts: UTF-8 decoding, the
// white-space-and-line-break set (Unicode separators, tab, U+000A-U+000D, U+0085), upper-casing and
// a count of user-perceived characters. Context: any thread (pure functions).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvale {

// Code points of UTF-8 text; each byte of an ill-formed sequence becomes U+FFFD, so broken text
// never reads as blank.
std::u32string decodeUtf8(std::string_view text);

// Separators of general category Z, the tab, U+000A to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);

// `text` without white space and line breaks at either end.
std::u32string_view trimWhitespaceAndNewlines(std::u32string_view text);

// Upper-cased text. Full mappings for ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic,
// including those that grow the text ("ß" becomes "SS", "ﬁ" becomes "FI"); other code points
// stay as they are.
std::u32string uppercased(std::u32string_view text);

// Code points that join the character before them: combining marks, variation selectors,
// zero-width joiner.
bool isExtendingMark(char32_t c);

// User-perceived characters, approximated: every code point starts one except extending marks,
// the code point after a zero-width joiner and the line feed of a CR LF pair.
std::size_t characterCount(std::u32string_view text);

}  // namespace norvale
