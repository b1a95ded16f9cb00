// Small operations on user-visible texts, by characters as the user sees them (grapheme
// clusters), not by bytes. UTF-8 in and out; free functions without state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quiven {

// The first character title-cased, the rest in lower case ("hELLO wORLD" gives "Hello world");
// the empty text stays empty.
std::string capitalizedFirstLetter(std::string_view text);

// When the text begins (ends) with the given text, compared character by character up to
// canonical equivalence, the text without as many leading (trailing) characters as that text
// has; otherwise the text unchanged.
std::string removingPrefix(std::string_view text, std::string_view prefix);
std::string removingSuffix(std::string_view text, std::string_view suffix);

// The number of characters.
size_t characterCount(std::string_view text);

// Whether the texts are equal up to canonical equivalence (a letter with a combining accent and
// the same accented letter as one code point are equal).
bool canonicallyEqual(std::string_view a, std::string_view b);

// The first `count` characters of the text (all of it when it has fewer).
std::string prefixCharacters(std::string_view text, size_t count);

}  // namespace quiven
