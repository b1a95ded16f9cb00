// Why a managed device's erase could not go ahead or its recovery code could not be fetched,
// and why a deletion found no one to ask for the container's password. Compared by case.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

class DestructiveActionError {
public:
    enum class Case {
        deviceInActiveProject,
        userNotAuthenticated,
        userNotAdministrator,
        recoveryCodeUnavailable,
        // The application has no window that could ask for the container's password.
        passwordEntryUnavailable,
    };

    constexpr DestructiveActionError(Case c) : case_(c) {}
    Case kind() const { return case_; }
    // The case's name.
    std::string_view code() const;
    std::string localizedDescription() const;
    std::string errorDescription() const { return localizedDescription(); }

    bool operator==(const DestructiveActionError&) const = default;

private:
    Case case_;
};

}  // namespace quiven
