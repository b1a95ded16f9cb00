/*
 * Keeps the list of failures a test has asked for and hands them out as requests come in. add
 * checks a JSON description and appends it; take finds the first entry that fits a request and
 * uses up one of its count. Answers held back are kept in a separate list that only release
 * empties, so clearing the switches does not send or drop them.
 */
#include "sim/cloud/Switches.h"

#include "platform/oslog/Immortal.h"

#include <algorithm>
#include <set>
#include <utility>

namespace sim::cloud {

namespace {

bool glob(std::string_view pattern, std::string_view text)
{
    if (pattern.empty())
        return text.empty();
    if (pattern[0] == '*') {
        for (size_t i = 0;; ++i) {
            if (glob(pattern.substr(1), text.substr(i)))
                return true;
            // The end of the text is tested after the attempt, so that a '*' can also take
            // everything that is left.
            if (i >= text.size() || text[i] == '/')
                return false;
        }
    }
    return !text.empty() && text[0] == pattern[0] && glob(pattern.substr(1), text.substr(1));
}

}  // namespace

// Nothing is stored until every check has passed, so a refused switch leaves the list as it was.
std::expected<void, std::string> Switches::add(const nlohmann::json& spec)
{
    static const platform::oslog::Immortal<std::set<std::string>> kinds(std::set<std::string>{"status", "raw", "created", "drop", "hang", "delay", "hold",
                                                "redirect", "endless", "oversized", "ws-refuse", "ws-close", "ws-json", "ws-large"});
    Switch s;
    try {
        std::string route = spec.value("route", "");
        size_t blank = route.find(' ');
        // Without a blank the whole route is the path, and the empty method fits every request.
        s.method = blank == std::string::npos ? "" : route.substr(0, blank);
        s.path = blank == std::string::npos ? route : route.substr(blank + 1);
        s.kind = spec.value("kind", "");
        s.count = spec.value("count", 1);
        // For "status" and "raw" the default is 0, which the range check below refuses, so these
        // must name their status.
        s.status = spec.value("status", s.kind == "ws-refuse" ? 403 : s.kind == "redirect" ? 302 : 0);
        s.ms = spec.value("ms", 0);
        s.code = spec.value("code", 1000);
        s.errorClass = spec.value("error_class", "");
        s.contentType = spec.value("content_type", "text/plain");
        s.body = spec.value("body", "");
        s.location = spec.value("location", "");
        s.bytes = spec.value("bytes", int64_t(0));
        // Needs a name of its own: items() only refers to the object, and a temporary would be
        // gone before the loop ran.
        const nlohmann::json headers = spec.value("headers", nlohmann::json::object());
        for (const auto& [field, value] : headers.items())
            s.headers.emplace_back(field, value.get<std::string>());
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string("a switch value has the wrong type: ") + e.what());
    }
    if (s.path.empty() || s.path[0] != '/')
        return std::unexpected("a switch needs a route such as \"POST /v1/oidc/token\"");
    if (!kinds->count(s.kind))
        return std::unexpected("unknown switch kind \"" + s.kind + "\"");
    if ((s.kind == "status" || s.kind == "raw") && (s.status < 100 || s.status > 599))
        return std::unexpected("a status switch needs a status between 100 and 599");
    if ((s.kind == "oversized" || s.kind == "ws-large") && s.bytes <= 0)
        return std::unexpected("an " + s.kind + " switch needs a size in bytes");
    if (s.count == 0 || s.count < -1)
        return std::unexpected("count is a positive number, or -1 for every request");
    switches_.push_back(std::move(s));
    return {};
}

// Switches are tried in the order they were added, so two for one route take effect one after the
// other. A caller passes the kinds it can act on; others stay in the list, unused.
std::optional<Switch> Switches::take(const std::string& method, const std::string& path,
                                     std::initializer_list<std::string_view> kinds)
{
    for (auto it = switches_.begin(); it != switches_.end(); ++it) {
        if (std::find(kinds.begin(), kinds.end(), it->kind) == kinds.end() ||
            (!it->method.empty() && it->method != method) || !glob(it->path, path))
            continue;
        // Copied first, because the erase below ends the life of the entry. A count of 2 goes to 1
        // and then to 0, where the entry goes; -1 is never counted down.
        Switch s = *it;
        if (it->count > 0 && --it->count == 0)
            switches_.erase(it);
        return s;
    }
    return std::nullopt;
}

size_t Switches::release()
{
    // The list is emptied before anything is sent, so an answer held during the sending joins a
    // new list and waits for the next release.
    auto held = std::exchange(held_, {});
    for (auto& send : held)
        send();
    return held.size();
}

nlohmann::json Switches::list() const
{
    nlohmann::json out = nlohmann::json::array();
    // The route is put together again in the form add reads; the count is what is left, not what
    // was asked for.
    for (const auto& s : switches_)
        out.push_back({{"route", (s.method.empty() ? "" : s.method + " ") + s.path}, {"kind", s.kind},
                       {"count", s.count}, {"status", s.status}, {"error_class", s.errorClass}, {"ms", s.ms},
                       {"code", s.code}});
    return out;
}

}  // namespace sim::cloud
