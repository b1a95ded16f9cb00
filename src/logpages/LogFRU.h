// The field-replaceable-unit page ("fru"): the device's units under their unit names, with
// part and serial numbers. A unit that does not decode is left out; the page fails only when it
// is not a JSON object.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "security/JSONCoders.h"

namespace quiven {

struct FRUInfo {
    std::optional<std::string> pn;
    std::optional<std::string> sn;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("pn", s.pn);
        v("sn", s.sn);
    }
};

struct LogFRU {
    std::map<std::string, FRUInfo> frus;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::FRUInfo> : quiven::json::OptionalFieldsCoder<quiven::FRUInfo> {};

// Decodes from the page form (units at the top level); encodes as {"frus": {...}}.
template <>
struct quiven::json::Coder<quiven::LogFRU> {
    static Result<quiven::LogFRU> decode(const Node& n);
    static Value encode(const quiven::LogFRU& page);
};
