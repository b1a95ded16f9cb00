// The project page ("project"): the projects the device knows, under their UUID texts, each
// with its id, its flag word and its Kelvora entries. The page lists a project's entries beside
// "id" and "flags", one member each; anything below the top level that does not decode is left
// out, and the page fails only when it is not a JSON object.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "json/Json.h"

namespace quiven {

struct KVInfo {
    std::string uid;
    std::string kv_id;
    std::string passpubh;
    int64_t idx = 0;
};

struct ProjectInfo {
    std::optional<int64_t> id;
    std::optional<int64_t> flags;
    std::optional<std::map<std::string, KVInfo>> kvinfos;  // present after decoding
};

struct LogProject {
    std::optional<std::map<std::string, ProjectInfo>> projects;  // present after decoding
};

}  // namespace quiven

// All four keys are required.
template <>
struct quiven::json::Coder<quiven::KVInfo> {
    static Result<quiven::KVInfo> decode(const Node& n);
    static Value encode(const quiven::KVInfo& entry);
};

// Every member that is a complete Kelvora entry is one, whatever its name; otherwise "id" and
// "flags" must be integers or the project fails; other members are ignored.
template <>
struct quiven::json::Coder<quiven::ProjectInfo> {
    static Result<quiven::ProjectInfo> decode(const Node& n);
    static Value encode(const quiven::ProjectInfo& project);
};

// Encodes as {"projects": {...}}, one level deeper than the page.
template <>
struct quiven::json::Coder<quiven::LogProject> {
    static Result<quiven::LogProject> decode(const Node& n);
    static Value encode(const quiven::LogProject& page);
};
