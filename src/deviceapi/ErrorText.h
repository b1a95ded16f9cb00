// One case of an error type as its user sees it: the localisation key, which is also its stable
// code, the English text ("%@" for what the case names) and the translators' comment.
#pragma once

#include "foundation/L10n.h"

#include <initializer_list>
#include <string>

namespace quiven {

struct ErrorText {
    const char* key;
    const char* english;
    const char* comment;

    std::string text(std::initializer_list<L10n::Argument> arguments = {}) const
    {
        return L10n::text(key, english, comment, arguments);
    }
};

}  // namespace quiven
