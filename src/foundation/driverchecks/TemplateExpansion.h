// Fills the ${name} placeholders of a text from the members of a record: each placeholder is
// replaced by the member of that name as the record's JSON coder writes it (dates as RFC 3339
// texts with milliseconds; a dotted name reaches a nested member).
#pragma once

#include "json/Json.h"

#include <string>

namespace quiven {

// The expanded text; the empty text when the document is empty or does not encode, a
// placeholder names a missing member or lacks its closing "}".
std::string expandTemplate(const std::string& templ, const json::Value& document);

// The same for any record with a JSON coder.
template <class T>
std::string expandTemplate(const std::string& templ, const T& record)
{
    return expandTemplate(templ, quiven::json::encodeValue(record));
}

}  // namespace quiven
