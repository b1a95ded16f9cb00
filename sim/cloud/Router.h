// The routes of one listener: method and path pattern ("{name}" stands for one segment) to a
// handler. A route either needs a bearer token, whose caller the handler receives, or is open
// (sign-in, enrolment, activation, static files). No match is 404.
#pragma once

#include "sim/cloud/Caller.h"
#include "sim/cloud/Reply.h"
#include "sim/cloud/Request.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::cloud {

class TokenService;

struct Call {
    const Request& request;
    std::map<std::string, std::string> params;
    std::optional<Caller> caller;

    const std::string& param(const std::string& name) const { return params.at(name); }
    const Caller& who() const { return *caller; }
};

class Router {
public:
    using Handler = std::function<Reply(const Call&)>;
    enum class Access { Open, Bearer };

    explicit Router(TokenService* tokens = nullptr) : tokens_(tokens) {}
    void add(const std::string& method, const std::string& pattern, Access access, Handler handler);
    // The pattern of the route that answers the request, for switches and the log; empty when
    // none does.
    std::string match(const Request& request) const;
    Reply dispatch(const Request& request) const;
    // True when the segments fit the pattern; its "{name}" segments go into params.
    static bool fits(const std::vector<std::string>& pattern, const std::vector<std::string>& segments,
                     std::map<std::string, std::string>* params);
    static std::vector<std::string> split(const std::string& pattern);

private:
    struct Route {
        std::string method;
        std::vector<std::string> pattern;
        std::string text;
        Access access;
        Handler handler;
    };
    const Route* find(const Request& request, std::map<std::string, std::string>* params) const;

    TokenService* tokens_;
    std::vector<Route> routes_;
};

}  // namespace sim::cloud
