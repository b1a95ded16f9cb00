// How each stored type of the preferences maps onto a defaults value. Reading is strict: a value
// of another kind reads as none.
#pragma once

#include "platform/defaults/Value.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

// Declared without a definition, so a UserDefault of a type that has no specialization below fails
// to compile when it converts a value.
template <class T>
struct DefaultsBridge;

template <>
struct DefaultsBridge<std::string> {
    static platform::defaults::Value toValue(const std::string& v) { return platform::defaults::Value(v); }
    static std::optional<std::string> fromValue(const platform::defaults::Value& v)
    {
        return v.text() ? std::optional<std::string>(*v.text()) : std::nullopt;
    }
};

template <>
struct DefaultsBridge<bool> {
    static platform::defaults::Value toValue(bool v) { return platform::defaults::Value(v); }
    static std::optional<bool> fromValue(const platform::defaults::Value& v)
    {
        // The first call tests whether the value is a boolean at all and the dereference then
        // takes its content, so a stored false reads as false and not as none.
        return v.boolean() ? std::optional<bool>(*v.boolean()) : std::nullopt;
    }
};

// The match is on the exact type: a preference declared with a narrower integer would not find
// this specialization.
template <>
struct DefaultsBridge<int64_t> {
    static platform::defaults::Value toValue(int64_t v) { return platform::defaults::Value(v); }
    static std::optional<int64_t> fromValue(const platform::defaults::Value& v)
    {
        // As with booleans, presence is tested and not the number, so a stored 0 is returned as 0.
        return v.integer() ? std::optional<int64_t>(*v.integer()) : std::nullopt;
    }
};

template <>
struct DefaultsBridge<platform::defaults::Date> {
    static platform::defaults::Value toValue(platform::defaults::Date v) { return platform::defaults::Value(v); }
    static std::optional<platform::defaults::Date> fromValue(const platform::defaults::Value& v)
    {
        return v.date() ? std::optional<platform::defaults::Date>(*v.date()) : std::nullopt;
    }
};

template <>
struct DefaultsBridge<platform::defaults::Data> {
    static platform::defaults::Value toValue(const platform::defaults::Data& v) { return platform::defaults::Value(v); }
    static std::optional<platform::defaults::Data> fromValue(const platform::defaults::Value& v)
    {
        return v.data() ? std::optional<platform::defaults::Data>(*v.data()) : std::nullopt;
    }
};

template <>
struct DefaultsBridge<std::vector<std::string>> {
    static platform::defaults::Value toValue(const std::vector<std::string>& v)
    {
        // Builds one Value from each string and keeps their order, so an empty list is stored as
        // an empty array and stays distinct from an absent key.
        return platform::defaults::Value(platform::defaults::Value::Array(v.begin(), v.end()));
    }
    static std::optional<std::vector<std::string>> fromValue(const platform::defaults::Value& v)
    {
        if (!v.array())
            return std::nullopt;
        std::vector<std::string> out;
        for (const auto& e : *v.array()) {
            // One element that is not text rejects the whole list instead of being skipped: an
            // array of "a" and 5 reads as none, not as a list of "a". An empty array passes and
            // gives an empty list.
            if (!e.text())
                return std::nullopt;
            out.push_back(*e.text());
        }
        return out;
    }
};

template <>
struct DefaultsBridge<std::map<std::string, std::vector<std::string>>> {
    using Map = std::map<std::string, std::vector<std::string>>;
    static platform::defaults::Value toValue(const Map& v)
    {
        platform::defaults::Value::Dictionary out;
        // Each list goes through the vector specialization, so both types share one stored form
        // for lists. A key with an empty list is kept.
        for (const auto& [k, list] : v)
            out.emplace(k, DefaultsBridge<std::vector<std::string>>::toValue(list));
        return platform::defaults::Value(std::move(out));
    }
    static std::optional<Map> fromValue(const platform::defaults::Value& v)
    {
        if (!v.dictionary())
            return std::nullopt;
        Map out;
        for (const auto& [k, e] : *v.dictionary()) {
            // Strictness carries through the nesting: with "d1" holding a list of texts and "d2"
            // holding a number, the result is none and the good "d1" is dropped too. A caller
            // therefore gets either the complete map or nothing, and cannot mistake a partial map
            // for the stored one.
            auto list = DefaultsBridge<std::vector<std::string>>::fromValue(e);
            if (!list)
                return std::nullopt;
            // The list is a local copy already, so it can be moved into the map without touching
            // the stored value.
            out.emplace(k, std::move(*list));
        }
        return out;
    }
};

}  // namespace quiven
