// A failed cloud call as the one error value that statuses carry: the service's named error
// and the cloud core's own errors keep their types, so a caller can still ask for them; a
// transport, platform or decoding failure keeps its code and text.
#pragma once

#include "cloud/api/CloudFailureText.h"
#include "deviceapi/LocalizedError.h"

#include <string>
#include <string_view>
#include <variant>

namespace quiven {

class CloudRequestError {
public:
    CloudRequestError(std::string code, std::string text) : code_(std::move(code)), text_(std::move(text)) {}
    std::string_view code() const { return code_; }
    std::string localizedDescription() const { return text_; }
    bool operator==(const CloudRequestError&) const = default;

    template <class E>
    static LocalizedError from(const CloudFailure<E>& failure)
    {
        if (const E* named = std::get_if<E>(&failure))
            return *named;
        if (const CloudAPIError* core = std::get_if<CloudAPIError>(&failure))
            return *core;
        return CloudRequestError(cloudFailureCode(failure), cloudFailureText(failure));
    }

private:
    std::string code_;
    std::string text_;
};

}  // namespace quiven
