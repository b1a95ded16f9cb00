/*
 * Derives a channel's scheme, host and port from the API base address on each call, while path()
 * is left to the subclass; description() joins these virtual answers, so overrides show up in it.
 */
#include "cloud/api/WebSocketEndpoint.h"

#include <QString>

namespace quiven {

std::string WebSocketEndpoint::scheme() const
{
    // Lowered before the comparison, so "HTTP" also gives "ws"; an empty scheme gives "wss".
    return QString::fromStdString(apiBaseScheme()).toLower() == QLatin1String("http") ? "ws" : "wss";
}

std::string WebSocketEndpoint::host() const
{
    return apiBaseHost();
}

std::optional<int> WebSocketEndpoint::port() const
{
    return apiBasePort();
}

std::string WebSocketEndpoint::description() const
{
    return "Scheme: " + scheme() + " Host: " + host() + " Path: " + path();
}

}  // namespace quiven
