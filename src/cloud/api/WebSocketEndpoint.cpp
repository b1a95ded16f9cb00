#include "cloud/api/WebSocketEndpoint.h"

#include <QString>
#include <QUrl>

#include "cloud/core/NetworkConfiguration.h"

namespace quiven {

namespace {

QUrl channelBase()
{
    return QUrl(QString::fromStdString(NetworkConfiguration::shared().getBaseURL()));
}

}  // namespace

std::string WebSocketEndpoint::scheme() const
{
    return channelBase().scheme().toLower() == QLatin1String("http") ? "ws" : "wss";
}

std::string WebSocketEndpoint::host() const
{
    return channelBase().host().toStdString();
}

std::optional<int> WebSocketEndpoint::port() const
{
    const int p = channelBase().port();
    return p < 0 ? std::nullopt : std::optional<int>(p);
}

std::string WebSocketEndpoint::description() const
{
    return "Scheme: " + scheme() + " Host: " + host() + " Path: " + path();
}

}  // namespace quiven
