// A password as the stand-in device keeps it: a random salt and the PBKDF2-HMAC-SHA256 of the
// password with it, never the password itself. An unset secret matches no password: where an
// absent password counts as the empty one (the device password before one is set), the caller
// says so with matchesOrNone.
#pragma once

#include <string>

namespace sim {

struct Secret {
    std::string salt;  // hexadecimal; empty when unset
    std::string hash;  // hexadecimal

    bool isSet() const { return !salt.empty(); }
    // A fresh salt and the hash of password; an empty password unsets it.
    void set(const std::string& password);
    // True when a secret is set and password is it.
    bool matches(const std::string& password) const;
    // True when password is the one set, or empty while none is set.
    bool matchesOrNone(const std::string& password) const { return isSet() ? matches(password) : password.empty(); }
};

// Overwrites a text that held a secret before it goes.
void wipe(std::string& text);

}  // namespace sim
