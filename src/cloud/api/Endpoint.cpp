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

std::string Endpoint::scheme() const
{
    const QString s = apiBase().scheme();
    return s.isEmpty() ? "https" : s.toStdString();
}

std::string Endpoint::host() const
{
    return apiBase().host().toStdString();
}

std::optional<int> Endpoint::port() const
{
    const int p = apiBase().port();
    return p < 0 ? std::nullopt : std::optional<int>(p);
}

std::string Endpoint::description() const
{
    return "Scheme: " + scheme() + " Host: " + host() + " Path: " + path() + " Method: " +
           std::string(rawValue(method()));
}

std::string pathSegment(const std::string& text)
{
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

}  // namespace quiven
