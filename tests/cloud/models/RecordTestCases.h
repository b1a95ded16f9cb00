// Tables of texts that must fail, and texts made from a good one with one member changed.
#pragma once

#include "json/Json.h"

#include <string>

namespace quiven::models_test {

struct FailureCase {
    std::string text;
    std::string path;  // where decoding must stop
};

// The object text with the member set to the given JSON text (added at the end when missing).
inline std::string withMember(const std::string& text, const char* key, const std::string& value)
{
    json::Value v = json::Value::parse(text);
    v[key] = json::Value::parse(value);
    return v.dump();
}

inline std::string withoutMember(const std::string& text, const char* key)
{
    json::Value v = json::Value::parse(text);
    v.erase(key);
    return v.dump();
}

}  // namespace quiven::models_test
