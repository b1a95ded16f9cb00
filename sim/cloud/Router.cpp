/*
 * Answers a request with the first route, in the order of adding, whose method and path segments
 * both fit. Patterns are split once, when a route is added, and the parameters found while
 * matching travel to the handler in the call. The token is checked only after a route is found, so
 * an unknown path gets 404 with or without one.
 */
#include "sim/cloud/Router.h"

#include "sim/cloud/TokenService.h"

namespace sim::cloud {

std::vector<std::string> Router::split(const std::string& path)
{
    std::vector<std::string> out;
    // A leading slash opens no segment: "/v1/a" gives v1 and a, "" and "/" give none. A trailing
    // slash does count: "/a/" gives a and an empty segment, so it does not fit "/a".
    size_t start = path.empty() || path[0] != '/' ? 0 : 1;
    if (start >= path.size())
        return out;
    for (;;) {
        size_t slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return out;
        start = slash + 1;
    }
}

bool Router::fits(const std::vector<std::string>& pattern, const std::vector<std::string>& segments,
                  std::map<std::string, std::string>* params)
{
    if (pattern.size() != segments.size())
        return false;
    std::map<std::string, std::string> got;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const std::string& p = pattern[i];
        // A bare "{}" has no name and is compared as literal text.
        if (p.size() > 2 && p.front() == '{' && p.back() == '}')
            got[p.substr(1, p.size() - 2)] = segments[i];
        else if (p != segments[i])
            return false;
    }
    // Written only on a full match, so a route that fails halfway leaves no parameters behind for
    // the next one tried.
    if (params)
        *params = std::move(got);
    return true;
}

void Router::add(const std::string& method, const std::string& pattern, Access access, Handler handler)
{
    routes_.push_back({method, split(pattern), pattern, access, std::move(handler)});
}

const Router::Route* Router::find(const Request& request, std::map<std::string, std::string>* params) const
{
    for (const auto& r : routes_)
        if (r.method == request.method && fits(r.pattern, request.segments, params))
            return &r;
    return nullptr;
}

std::string Router::match(const Request& request) const
{
    const Route* r = find(request, nullptr);
    return r ? r->text : std::string();
}

Reply Router::dispatch(const Request& request) const
{
    Call call{request, {}, std::nullopt};
    const Route* r = find(request, &call.params);
    if (!r)
        return Reply::detail(404, "Not Found");
    if (r->access == Access::Bearer) {
        // This answer stands when the router has no token service: its bearer routes then give
        // 401.
        std::expected<Caller, std::string> who = std::unexpected(std::string("Not authenticated"));
        if (tokens_)
            who = tokens_->caller(request);
        if (!who) {
            Reply denied = Reply::detail(401, who.error());
            denied.headers.push_back({"WWW-Authenticate", "Bearer"});
            return denied;
        }
        call.caller = std::move(*who);
    }
    return r->handler(call);
}

}  // namespace sim::cloud
