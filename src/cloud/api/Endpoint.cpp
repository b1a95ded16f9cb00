/*
 * Supplies what endpoints have in common: scheme, host and port read from the configured base
 * address, a one-line description, and the encoding of path segments. The address is parsed anew
 * on each call, so a changed environment takes effect on endpoints that already exist.
 */
#include "cloud/api/Endpoint.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "cloud/core/NetworkConfiguration.h"

namespace quiven {

namespace {

QUrl apiBase()
{
    return QUrl(QString::fromStdString(NetworkConfiguration::shared().getBaseURL()));
}

}  // namespace

std::string apiBaseScheme()
{
    return apiBase().scheme().toStdString();
}

std::string apiBaseHost()
{
    return apiBase().host().toStdString();
}

std::optional<int> apiBasePort()
{
    const int p = apiBase().port();
    // QUrl reports -1 when the address names no port.
    return p < 0 ? std::nullopt : std::optional<int>(p);
}

std::string Endpoint::scheme() const
{
    const std::string s = apiBaseScheme();
    return s.empty() ? "https" : s;
}

std::string Endpoint::host() const
{
    return apiBaseHost();
}

std::optional<int> Endpoint::port() const
{
    return apiBasePort();
}

std::string Endpoint::description() const
{
    return "Scheme: " + scheme() + " Host: " + host() + " Path: " + path() + " Method: " +
           std::string(rawValue(method()));
}

std::string pathSegment(const std::string& text)
{
    // "a/b@c" becomes "a%2Fb%40c". Encode a text once only, since a second pass turns "%" into
    // "%25".
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

}  // namespace quiven
