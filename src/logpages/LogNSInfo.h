// The container page: one object whose keys are the containers' GUIDs.
#pragma once

#include <map>
#include <string>

#include "logpages/NSInfo.h"
#include "logpages/PageCoding.h"

namespace quiven {

struct LogNSInfo {
    using GuidKey = PageKey;

    // Every container that decoded, under its GUID as the page spells it.
    std::map<std::string, NSInfo> nsinfos;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::LogNSInfo> {
    // Fails only when the page is not an object; a container that does not decode is left out.
    static Result<quiven::LogNSInfo> decode(const Node& n);
    // {"nsinfos": {...}}: one level deeper than the page itself.
    static Value encode(const quiven::LogNSInfo& page);
};
