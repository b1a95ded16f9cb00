/*
 * Maps methods to text and back, with the switch as the one source of the spelling for both
 * directions.
 */
#include "cloud/core/RequestMethod.h"

#include <array>

namespace quiven {
namespace {

// The reverse lookup walks this list, so a method missing here is never found by its text.
constexpr std::array kRequestMethods = {RequestMethod::post, RequestMethod::get, RequestMethod::put,
                                        RequestMethod::patch, RequestMethod::delete_};

}  // namespace

std::string_view rawValue(RequestMethod method)
{
    switch (method) {
    case RequestMethod::post: return "POST";
    case RequestMethod::get: return "GET";
    case RequestMethod::put: return "PUT";
    case RequestMethod::patch: return "PATCH";
    case RequestMethod::delete_: return "DELETE";
    }
    // Reached only by a value that is no enumerator.
    return "GET";
}

std::optional<RequestMethod> requestMethodFromRawValue(std::string_view text)
{
    for (RequestMethod method : kRequestMethods)
        if (rawValue(method) == text)
            return method;
    return std::nullopt;
}

}  // namespace quiven
