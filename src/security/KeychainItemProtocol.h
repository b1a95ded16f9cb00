// A kind of keychain item: where its items live and how they are labelled.
#pragma once

#include <optional>
#include <string>

namespace quiven {

class KeychainItemProtocol {
public:
    virtual ~KeychainItemProtocol() = default;
    virtual std::string serviceName() const = 0;
    virtual std::optional<std::string> accessGroup() const = 0;
    // The item's label inside the account name ("user:label").
    virtual std::string rawLabel() const = 0;
    // Absent: synchronisation not constrained; true: the synchronised copy; false: either copy.
    virtual std::optional<bool> isSynced() const = 0;
};

}  // namespace quiven
