// Who sent an API request, as its bearer token says: a user of an organisation, or a device
// signed in with its own identity.
#pragma once

#include <string>

namespace sim::cloud {

struct User;

struct Caller {
    enum class Kind { User, Device } kind = Kind::User;
    std::string sub;
    const User* user = nullptr;  // for users
    std::string fguid;           // for devices

    bool isUser() const { return kind == Kind::User; }
    bool isDevice() const { return kind == Kind::Device; }
};

}  // namespace sim::cloud
