// The cloud package's user-visible texts, looked up by key in its strings table.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

// The text for the key in the package's default strings table, or the English text where the
// table has none. The comment is what the translators were given with the text.
std::string cloudText(std::string_view key, std::string_view english, std::string_view comment);

// The same text used as a format with one argument: the first "%@" is replaced by the argument,
// taken literally, so a "%" or "%@" inside it stays as it is. A text without "%@" is returned
// unchanged.
std::string cloudText(std::string_view key, std::string_view english, std::string_view comment,
                      std::string_view argument);

}  // namespace quiven
