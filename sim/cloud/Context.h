// What every route of the service works with.
#pragma once

#include <string>

namespace sim::cloud {

class Clock;
class MailOutbox;
class State;
class TokenService;

struct Context {
    State& state;
    Clock& clock;
    TokenService& tokens;
    MailOutbox& mail;
    std::string apiBase;   // "http://127.0.0.1:<port>/", https with --tls
    std::string authBase;  // the sign-in listener's base, likewise
    std::string storageBase;  // the storage listener's, where upload parts go
};

}  // namespace sim::cloud
