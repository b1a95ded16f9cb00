// Whether a text is a syntactically acceptable e-mail address, checked before an account is
// registered.
#pragma once

#include <string_view>

namespace quiven {

// The whole text must match: a local part of atoms (letters of any script, digits and
// !#$%&'*+/=?^_`{|}~-) or a quoted string, "@", and dotted domain labels or an address literal
// in brackets; case-sensitive.
bool isValidEmail(std::string_view text);

}  // namespace quiven
