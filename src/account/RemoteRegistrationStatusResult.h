// The answer of a registration-status query to the cloud: the status it answered with (which
// may itself carry an error), or the error that kept any answer from being had.
#pragma once

#include "account/RegistrationStatus.h"

#include <utility>
#include <variant>

namespace quiven {

class RemoteRegistrationStatusResult {
public:
    // Answered with the default status; awaitable results must be default-constructible.
    RemoteRegistrationStatusResult() : value_(RegistrationStatus{}) {}
    static RemoteRegistrationStatusResult answered(RegistrationStatus status)
    {
        return RemoteRegistrationStatusResult(std::move(status));
    }
    static RemoteRegistrationStatusResult unavailable(LocalizedError error)
    {
        return RemoteRegistrationStatusResult(std::move(error));
    }

    bool isAnswered() const { return std::holds_alternative<RegistrationStatus>(value_); }
    // Null for the other case.
    const RegistrationStatus* status() const { return std::get_if<RegistrationStatus>(&value_); }
    const LocalizedError* error() const { return std::get_if<LocalizedError>(&value_); }

private:
    explicit RemoteRegistrationStatusResult(std::variant<RegistrationStatus, LocalizedError> value)
        : value_(std::move(value))
    {
    }
    std::variant<RegistrationStatus, LocalizedError> value_;
};

}  // namespace quiven
