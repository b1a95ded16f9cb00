// The one place the cloud client's HTTP and WebSocket connections get their network access: the
// environment table's "caFile" trusted beside the system's authorities, and redirects followed
// only within their origin (platform/network). Every road of the cloud client builds its
// network access here, so none can differ.
#pragma once

#include "platform/network/NetworkAccess.h"

#include <QSslConfiguration>

#include <memory>

namespace quiven {

// The TLS configuration of every cloud connection; reads the process's environment table.
QSslConfiguration cloudTlsConfiguration();

// A network access for the calling thread (which must have a Qt event loop).
std::unique_ptr<platform::network::NetworkAccess> makeCloudNetworkAccess();

}  // namespace quiven
