// The awaitable generic request of the cloud API. A client implements the one replaceable slot,
// `send`, which never sees the result type or the error enumeration: the typed `request` hands it
// a decoder of the result and a matcher of the service's error names, so replacing `send` (the
// mock client does) changes every operation at once.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <QCoroTask>

#include "cloud/api/CloudFailure.h"
#include "cloud/api/Endpoint.h"

namespace quiven {

class HTTPClient {
public:
    // Decodes a reply body into the caller's result; the decoding error when it is not one.
    using Decode = std::function<std::optional<json::DecodeError>(std::string_view body)>;
    // True when the error name is a case of the caller's enumeration, which it then keeps.
    using MatchError = std::function<bool(const std::string& errorClass)>;
    // The matcher accepted the service's error name.
    struct Matched {
        bool operator==(const Matched&) const = default;
    };
    using Failure = std::variant<URLError, CloudAPIError, Matched, PlatformError, json::DecodeError>;
    using Outcome = std::expected<void, Failure>;

    virtual ~HTTPClient() = default;

    virtual QCoro::Task<Outcome> send(const Endpoint& endpoint, Decode decode, MatchError match) = 0;

    // The reply as a `T`, or what went wrong. The endpoint must live until the task ends.
    template <class T, class E>
    QCoro::Task<std::expected<T, CloudFailure<E>>> request(const Endpoint& endpoint)
    {
        std::optional<T> value;
        std::optional<E> named;
        // The exchange is made before the await, its lambdas outside the await expression: g++ 12
        // destroys a lambda made within one twice.
        auto exchange = send(
            endpoint,
            [&value](std::string_view body) -> std::optional<json::DecodeError> {
                auto decoded = json::decode<T>(body);
                if (!decoded)
                    return decoded.error();
                value = std::move(*decoded);
                return std::nullopt;
            },
            [&named](const std::string& errorClass) {
                named = E::fromRawValue(errorClass);
                return named.has_value();
            });
        const Outcome outcome = co_await exchange;
        if (outcome)
            co_return std::move(*value);
        co_return std::unexpected(std::visit(
            [&named](const auto& failure) -> CloudFailure<E> {
                if constexpr (std::is_same_v<std::decay_t<decltype(failure)>, Matched>)
                    return *named;
                else
                    return failure;
            },
            outcome.error()));
    }
};

}  // namespace quiven
