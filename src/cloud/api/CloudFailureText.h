// The stable code and the English text of any failure of an awaitable cloud call, whichever of
// its kinds it is, for callers that log or wrap it.
#pragma once

#include "cloud/api/CloudFailure.h"

#include <string>
#include <variant>

namespace quiven {

// Turns a failed cloud call into two strings, a stable code to compare or log and an English
// sentence to show. Both functions visit the variant with one overload for each alternative, so a
// new alternative in CloudFailure does not compile until both visitors handle it. The call's own
// enumeration E must offer code() and localizedDescription(), as CloudAPIError does.
template <class E>
std::string cloudFailureCode(const CloudFailure<E>& failure)
{
    struct Visitor {
        std::string operator()(const URLError& e) const { return e.code == URLError::Code::badURL ? "badURL" : "unknown"; }
        // The missing canned reply {"Invalid URL", 404} becomes "Invalid URL 404".
        std::string operator()(const PlatformError& e) const { return e.domain + " " + std::to_string(e.code); }
        std::string operator()(const json::DecodeError&) const { return "decodeError"; }
        std::string operator()(const CloudAPIError& e) const { return std::string(e.code()); }
        std::string operator()(const E& e) const { return std::string(e.code()); }
    };
    return std::visit(Visitor{}, failure);
}

template <class E>
std::string cloudFailureText(const CloudFailure<E>& failure)
{
    struct Visitor {
        std::string operator()(const URLError& e) const
        {
            return e.code == URLError::Code::badURL ? "unsupported URL" : "The operation couldn't be completed.";
        }
        std::string operator()(const PlatformError& e) const
        {
            // Falls back to domain and number when the description is empty: {"Invalid URL", 404}
            // reads "Invalid URL error 404".
            return e.description.empty() ? e.domain + " error " + std::to_string(e.code) : e.description;
        }
        std::string operator()(const json::DecodeError& e) const { return e.describe(); }
        std::string operator()(const CloudAPIError& e) const { return e.localizedDescription(); }
        std::string operator()(const E& e) const { return e.localizedDescription(); }
    };
    return std::visit(Visitor{}, failure);
}

}  // namespace quiven
