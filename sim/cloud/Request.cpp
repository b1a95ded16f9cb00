/*
 * Splits a request target into decoded segments and query values, and offers lookups over them and
 * the headers. setTarget() must run before path() or queryValue() can give anything useful; it
 * clears the earlier parts, so a request can be given a new target.
 */
#include "sim/cloud/Request.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace sim::cloud {

const char* listenerName(Listener listener)
{
    switch (listener) {
    case Listener::SignIn:
        return "auth";
    case Listener::Api:
        return "api";
    case Listener::Storage:
        return "storage";
    }
    return "?";
}

void Request::setTarget(const std::string& t)
{
    target = t;
    segments.clear();
    query.clear();
    size_t q = t.find('?');
    std::string path = t.substr(0, q);
    size_t start = path.empty() || path[0] != '/' ? 0 : 1;
    // The second condition keeps a trailing slash as an empty last segment: "/a/" gives ["a", ""],
    // while "/" alone gives none.
    while (start < path.size() || (start == path.size() && start > 1 && path.back() == '/')) {
        size_t slash = path.find('/', start);
        std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Decoded only after the split, so "%2F" stays inside its segment and does not divide it.
        segments.push_back(QUrl::fromPercentEncoding(QByteArray::fromStdString(seg)).toStdString());
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (q == std::string::npos)
        return;
    QUrlQuery items(QString::fromStdString(t.substr(q + 1)));
    // emplace keeps the first value of a repeated name: "x=1&x=2" gives 1.
    for (const auto& [k, v] : items.queryItems(QUrl::FullyDecoded))
        query.emplace(k.toStdString(), v.toStdString());
}

std::string Request::path() const
{
    std::string p;
    for (const auto& s : segments)
        p += "/" + s;
    return p.empty() ? "/" : p;
}

std::optional<std::string> Request::header(const std::string& lowerName) const
{
    for (const auto& [k, v] : headers)
        if (k == lowerName)
            return v;
    return std::nullopt;
}

std::optional<std::string> Request::queryValue(const std::string& name) const
{
    auto it = query.find(name);
    if (it == query.end())
        return std::nullopt;
    return it->second;
}

}  // namespace sim::cloud
