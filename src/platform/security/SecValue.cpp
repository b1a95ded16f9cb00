/*
 * Reads the shared alternatives of a value and renders values as text, descending into nested
 * dictionaries and lists.
 */
#include "platform/security/SecValue.h"

#include <fmt/format.h>

namespace platform::security {

// Null means either another type or a null handle held as a key.
SecKeyRef Value::asKey() const
{
    const auto* key = std::get_if<SecKeyRef>(&storage_);
    return key ? *key : nullptr;
}

// The pointer stays valid only while some copy of this value keeps the dictionary alive.
const Dictionary* Value::asDictionary() const
{
    const auto* dict = std::get_if<std::shared_ptr<const Dictionary>>(&storage_);
    return dict ? dict->get() : nullptr;
}

const Array* Value::asArray() const
{
    const auto* array = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return array ? array->get() : nullptr;
}

std::string Value::description() const
{
    if (isNull())
        return "null";
    if (const bool* b = asBool())
        return *b ? "true" : "false";
    if (const int64_t* i = asInt())
        return std::to_string(*i);
    if (const std::string* s = asString())
        return fmt::format("\"{}\"", *s);
    if (const Bytes* bytes = asBytes())
        return fmt::format("<{} bytes>", bytes->size());
    // Tests the type, not the pointer: a null handle would otherwise fall through to the list
    // case, where asArray() is null.
    if (std::holds_alternative<SecKeyRef>(storage_))
        return asKey() ? "<SecKey>" : "<null key>";
    if (const Dictionary* dict = asDictionary()) {
        std::string out = "{";
        for (const auto& [key, value] : *dict) {
            // A length above 1 means an entry already follows the bracket, giving for example {a =
            // 1, b = (true, <3 bytes>)}.
            if (out.size() > 1)
                out += ", ";
            out += key + " = " + value.description();
        }
        return out + "}";
    }
    // Only a list is left here, so a new alternative needs its own branch above.
    std::string out = "(";
    for (const Value& v : *asArray()) {
        if (out.size() > 1)
            out += ", ";
        out += v.description();
    }
    return out + ")";
}

}  // namespace platform::security
