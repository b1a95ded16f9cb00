/*
 * Replaces secret values in the three places a request carries them: target, headers and body. One
 * set of names decides for both query items and JSON members, so a name added there takes effect
 * in both. Names, separators and structure stay, which keeps a log entry readable. The functions
 * return new text and leave the request as it was.
 */
#include "sim/cloud/Redaction.h"
#include "platform/jsondepth/JsonDepth.h"

#include "platform/oslog/Immortal.h"

#include <set>

namespace sim::cloud {

namespace {

const std::set<std::string>& secretNames()
{
    static const platform::oslog::Immortal<std::set<std::string>> names(std::set<std::string>{
        "password", "qca_password", "current_password", "device_id_token", "device_id_auth_token", "refresh_token",
        "access_token", "id_token", "token", "secret_bytes", "kelvora", "authkey", "client_secret", "code", "signature"});
    return *names;
}

void scrub(nlohmann::json& j)
{
    if (j.is_object()) {
        for (auto& [k, v] : j.items()) {
            // A secret member is replaced whole, even when it holds an object or array. Null
            // stays, so the log still shows that no value was sent.
            if (secretNames().count(k) && !v.is_null())
                v = kRedacted;
            else
                scrub(v);
        }
    } else if (j.is_array()) {
        for (auto& v : j)
            scrub(v);
    }
}

// name=value pairs joined by "&", each value replaced when keep says no.
template <class Keep>
std::string pairs(const std::string& text, Keep keep)
{
    std::string out;
    size_t start = 0;
    // The limit is inclusive so that text ending in "&" yields one last empty item and keeps its
    // separator.
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        std::string item = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = item.find('=');
        std::string name = item.substr(0, eq);
        if (!out.empty() || start > 0)
            out += '&';
        // With token as a secret name, "a=1&token=x&b" becomes "a=1&token=<redacted>&b"; an item
        // without "=" has no value to replace.
        out += eq == std::string::npos || keep(name) ? item : name + "=" + kRedacted;
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return out;
}

}  // namespace

std::string redactTarget(const std::string& target)
{
    size_t q = target.find('?');
    std::string path = target.substr(0, q);
    const std::string activate = "/user/activate/";
    // Everything after the prefix up to the "?" goes: "/user/activate/abc?x=1" becomes
    // "/user/activate/<redacted>?x=1".
    if (size_t at = path.find(activate); at != std::string::npos)
        path = path.substr(0, at + activate.size()) + kRedacted;
    if (q == std::string::npos)
        return path;
    return path + "?" + pairs(target.substr(q + 1), [](const std::string& n) { return !secretNames().count(n); });
}

std::string redactHeader(const std::string& lowerName, const std::string& value)
{
    if (lowerName == "authorization") {
        // The scheme stays, so "Bearer abc" becomes "Bearer <redacted>". A value without a blank
        // may be all credential and is replaced whole.
        size_t blank = value.find(' ');
        return (blank == std::string::npos ? std::string() : value.substr(0, blank + 1)) + kRedacted;
    }
    if (lowerName == "cookie" || lowerName == "set-cookie")
        return kRedacted;
    return value;
}

std::string redactBody(const Request& request)
{
    if (request.body.empty())
        return {};
    // Upload parts are the devices' own data, whatever their type.
    if (request.listener == Listener::Storage)
        return "<" + std::to_string(request.body.size()) + " bytes>";
    std::string type = request.header("content-type").value_or("");
    // Searched for rather than compared, since parameters such as a charset may follow the type.
    if (type.find("application/x-www-form-urlencoded") != std::string::npos)
        return pairs(request.body, [](const std::string&) { return false; });
    auto j = platform::jsondepth::parseJson(request.body);
    if (!j)
        return "<" + std::to_string(request.body.size()) + " bytes>";
    scrub(*j);
    // Written out anew from the parsed value, so spacing can differ from what was sent.
    return j->dump();
}

}  // namespace sim::cloud
